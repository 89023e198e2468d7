// The formula-text compiler: the text a spreadsheet shows in its edit line (SUM(A1:B3)*2,
// 'My sheet'!$A$1, Sheet1:Sheet3!A1, "say ""hi""") compiled into the same syntax tree the token
// decoder makes, so that the evaluator, the printer and the token encoder work on it unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace xls {

class TXLSCompiledFormula;
class TXLSExternSheet;
class THashFunc;

// Why a text was refused.
enum class TXLSFormulaTextErrorKind : std::int32_t {
    feNone = 0,
    feSyntax = 1,          // a character, operand or operator where it cannot stand
    feUnknownFunction = 2, // a name followed by "(" that the function table does not hold
    feArgumentCount = 3,   // a function called with a number of arguments it does not take
    feUnknownSheet = 4,    // a sheet part naming no sheet of the workbook
    feUnsupported = 5,     // well formed, but the syntax tree has no node for it
    feBadReference = 6,    // a reference outside the sheet (column past IV, row past the last)
    feTooLong = 7,         // a text constant longer than 255 characters
};

// The outcome of a compilation: the kind, a message in English and the 1-based position of the
// character the compiler stopped at (counted in UTF-16 units of the text as given, a leading "="
// included); Position 0 with feNone.
struct TXLSFormulaTextError {
    TXLSFormulaTextErrorKind Kind = TXLSFormulaTextErrorKind::feNone;
    std::string Message;
    std::int32_t Position = 0;
};

// What the text is compiled against.
struct TXLSFormulaTextContext {
    // Functions by name (compared without regard to case).
    const THashFunc* Functions = nullptr;
    // Sheet names of 3-D references are looked up here (and a reference entry is added for a
    // sheet or sheet range that has none yet). Without one, a sheet part is refused.
    TXLSExternSheet* ExternSheets = nullptr;
    // The sheet's size in the file's version (16384 rows before BIFF8): the largest row a
    // reference may name, and the rows/columns a whole-column or whole-row reference spans.
    std::int32_t RowCount = 65536;
    std::int32_t ColCount = 256;
};

// Compiles a formula text (a leading "=" is optional) into a tree shaped as the token decoder
// shapes it, with each reference's token code in the class the encoder writes. Literals, operators
// and precedence as a spreadsheet reads them: unary minus and plus bind tightest, then "%", "^",
// "*" "/", "+" "-", "&", comparisons; every binary operator is left-associative (2^3^2 is 64).
// Parentheses become paren nodes. The parse keeps its own stacks, so a long or deeply nested text
// costs heap, not machine stack. xrOk with `formula` set, or xrFailed with `error` filled.
// Refused as having no node in the tree: the boolean literals TRUE and FALSE (the functions
// TRUE() and FALSE() compile), error literals (#DIV/0! ...), omitted arguments, names, arrays and
// the intersection and union operators.
[[nodiscard]] int CompileFormulaText(std::u16string_view text,
                                     const TXLSFormulaTextContext& context,
                                     std::unique_ptr<TXLSCompiledFormula>& formula,
                                     TXLSFormulaTextError& error);

// The argument counts a function takes: a fixed-count entry of the table gives its count twice;
// a variable-count one the range it accepts (1..30 when nothing more is known). False for a
// number the table does not hold.
bool FunctionArgumentRange(const THashFunc& functions, std::int32_t number, std::int32_t& least,
                           std::int32_t& most);

} // namespace xls
