// The token encoder: a syntax tree written as the BIFF token array (the parsed form a FORMULA
// record stores) that the token decoder reads back into an equal tree.
#pragma once

#include <cstdint>
#include <vector>

namespace xls {

class TXLSExternSheet;
class TXLSSyntaxTree;
class THashFunc;

// The token class a node is written in.
enum class TXLSTokenClass : std::uint8_t {
    tcReference = 0, // 0x2n, 0x3n
    tcValue = 1,     // +0x20
    tcArray = 2,     // +0x40
};

// The class each node of the tree is written in, by node index: the top of the formula and the
// operands of every operator are values; a function argument takes the class of its parameter (a
// reference stays a reference where the function takes references, and where it takes "a
// reference or a value" when the argument is one); a function's own token is a reference only
// where a reference is wanted and the function returns one (IF, CHOOSE, INDEX, OFFSET, INDIRECT);
// anything under an array parameter is an array. Nodes that have no class answer tcValue.
std::vector<TXLSTokenClass> TokenClasses(const TXLSSyntaxTree& tree);

// Sets every reference node's Code to its token in the class TokenClasses gives it (what the
// encoder writes and the decoder reads back).
void AssignTokenClasses(TXLSSyntaxTree& tree);

// Writes the tree's tokens (without the 16-bit length that precedes them in a record) for the
// version: 0x0600 and later BIFF8, below it BIFF5. Operands and operators in reverse Polish order;
// references as their nodes' token codes say; 3-D references through the extern-sheet table
// (BIFF8: the reference index less one, the position of its EXTERNSHEET entry; BIFF5: the sheet
// numbers); numbers as integer tokens when whole and within 0..65535; IF and CHOOSE with the
// jump attributes a spreadsheet program needs to evaluate them; a volatile function's formula
// starting with the volatile attribute; a node the file summed with the SUM attribute, and the
// implied SUM over a bare reference, written back as they were read; a function the table does
// not hold as a variable-count call with its arguments. xrOk, or xrFailed (tokens empty) for a
// node kind the encoder cannot write, a wrong argument count, a text longer than 255
// characters, an unresolved 3-D reference or an array longer than 65535 bytes.
[[nodiscard]] int EncodeFormulaTokens(const TXLSSyntaxTree& tree, const THashFunc& functions,
                                      const TXLSExternSheet* externSheets, std::uint16_t version,
                                      std::vector<std::uint8_t>& tokens);

} // namespace xls
