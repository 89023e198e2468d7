// The formula-text compiler: one left-to-right pass with an operator stack and an operand stack
// (operator precedence parsing), so nesting depth costs vector entries, never machine stack.
#include "xls/formula/formula_compile.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/formula_encode.h"
#include "xls/formula/formula_print.h"
#include "xls/read/xlsExtern.h"

namespace xls {

namespace {

using TErrorKind = TXLSFormulaTextErrorKind;

// Upper limit on a quoted text constant, counted after doubled quotes collapse, so the body of
// "a""b" counts 3 characters.
constexpr std::size_t MaxTextConstant = 255;

bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}
bool IsAsciiLetter(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}
// Uppercases ASCII a-z only; every other character passes through unchanged, so function lookup
// and the TRUE/FALSE test ignore case only for ASCII letters.
char16_t Upper(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - u'a' + u'A') : ch;
}
// A character of an unquoted sheet or function name (the printer's rule for bare sheet names).
bool IsNameChar(char16_t ch) {
    // Accepts ASCII letters, digits, '_' and '.', plus characters from U+00C0 up apart from a few
    // excluded code points. Because '.' and digits count, "1.2.3" and "A1" each scan as one run of
    // name characters.
    return IsAsciiLetter(ch) || IsDigit(ch) || ch == u'_' || ch == u'.' ||
           (ch >= 0x00C0 && ch != 0x00D7 && ch != 0x00F7 && !(ch >= 0x2000 && ch <= 0x206F) &&
            ch != 0x3000 && ch != 0xFEFF);
}

// Operator precedence, tighter binding higher.
constexpr int PrecComparison = 1;
constexpr int PrecConcat = 2;
constexpr int PrecAdditive = 3;
constexpr int PrecMultiplicative = 4;
// Reduce applies everything of equal or higher precedence before pushing, so all binary operators
// are left-associative: 1+2*3 keeps '+' (3) on the stack when '*' (4) arrives, while 2^3^2 becomes
// (2^3)^2.
constexpr int PrecPower = 5;
// "%" (6) applies at once to the operand before it, after the prefix signs in front of that.
constexpr int PrecPrefix = 7;

// Binary and prefix entries are applied by Reduce. Paren and function entries are barriers that
// Reduce stops at, and only Close removes them.
enum class TOpKind : std::uint8_t { okBinary, okPrefix, okParen, okFunction };

// One operator-stack entry. Prec matters only for binary and prefix entries; OperandBase, Number,
// Args and Name only for functions and parentheses.
struct TOp {
    TOpKind Kind = TOpKind::okBinary;
    TXLSSyntaxKind Node = TXLSSyntaxKind::skAdd;
    int Prec = 0;
    std::size_t Position = 0;    // index of the operator, the "(" or the function's name
    // For a function this lets ')' in operand position tell an empty list, PI(), from a missing
    // last argument.
    std::size_t OperandBase = 0; // operands on the stack when a "(" opened
    std::int32_t Number = 0;     // function number
    // Counts the commas seen, so Close adds one for the final argument: SUM(1,2,3) reaches Close
    // with 2.
    std::int32_t Args = 0;       // arguments completed so far
    std::string Name;            // function name as the table spells it
};

// One end of a reference as written: a cell, a column alone or a row alone.
enum class TEndKind : std::uint8_t { ekNone, ekCell, ekColumn, ekRow };

// Result of ScanEnd. With Kind ekNone the text at that index is not a reference end, and the other
// fields carry no meaning. Row and Col are zero-based.
struct TRefEnd {
    TEndKind Kind = TEndKind::ekNone;
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    bool RowAbsolute = false;
    bool ColAbsolute = false;
    // Set when the end parses but lies past the context's row or column count, or is row 0.
    // Reference turns this into an error.
    bool OutOfSheet = false;
    std::size_t End = 0; // index just past it
};

std::string Utf8(std::u16string_view text) {
    return WideToUtf8(text);
}

// Builds the argument count for messages: "1 argument", "3 arguments".
std::string CountText(std::int32_t n) {
    return std::to_string(n) + (n == 1 ? " argument" : " arguments");
}

// Run clears only the output and the error, not FPos or the stacks, so each instance compiles one
// text. The text and the context must outlive it.
class TCompiler {
public:
    TCompiler(std::u16string_view text, const TXLSFormulaTextContext& context,
              TXLSFormulaTextError& error)
        : FText(text), FContext(context), FError(error) {}

    [[nodiscard]] int Run(std::unique_ptr<TXLSCompiledFormula>& formula);

private:
    // Records a 1-based position and always returns false, so callers can write return Fail(...).
    bool Fail(TErrorKind kind, std::size_t index, std::string message) {
        FError.Kind = kind;
        FError.Position = static_cast<std::int32_t>(index + 1);
        FError.Message = std::move(message);
        return false;
    }
    // Returns NUL past the end, so lookahead such as At(i + 1) needs no bounds check.
    char16_t At(std::size_t i) const { return i < FText.size() ? FText[i] : u'\0'; }
    // The body of a text quoted with `quote` whose opening quote is at `i`, a doubled quote inside
    // standing for one; `i` ends past the closing quote. False when the text is not closed.
    bool ReadQuoted(char16_t quote, std::size_t& i, std::u16string& body) const {
        // Traced on "a""b" from i = 0: a is kept, the doubled quote at 2-3 adds one '"', b is
        // kept, and the lone quote at 5 stops. The body is a"b and i is 6.
        for (++i; i < FText.size(); ++i) {
            if (FText[i] == quote) {
                if (At(i + 1) != quote) {
                    ++i;
                    return true;
                }
                ++i;
            }
            body.push_back(FText[i]);
        }
        return false;
    }
    // Only space, tab, CR and LF count as blanks. Other whitespace reaches Operand or Operator and
    // fails there.
    void SkipSpaces() {
        while (FPos < FText.size() && (FText[FPos] == u' ' || FText[FPos] == u'\t' ||
                                       FText[FPos] == u'\r' || FText[FPos] == u'\n')) {
            ++FPos;
        }
    }

    bool Operand();
    bool Operator();
    bool PushOperand(std::int32_t node);
    bool Apply(const TOp& op);
    void Reduce(int prec);
    bool Close(bool empty);
    bool Finish();

    bool Number();
    bool TextConstant();
    bool NameOrReference();
    bool Reference(std::size_t start, std::int32_t externIndex);
    bool SheetPart(std::u16string_view first, std::u16string_view last, std::size_t at,
                   std::int32_t& externIndex);
    TRefEnd ScanEnd(std::size_t i) const;

    std::u16string_view FText;
    const TXLSFormulaTextContext& FContext;
    TXLSFormulaTextError& FError;
    std::size_t FPos = 0;
    // The state switch of the parse. It is true at the start and after any operator, prefix sign,
    // '(' or ','. PushOperand clears it.
    bool FExpectOperand = true;
    TXLSSyntaxTree FTree;
    std::vector<TOp> FOps;
    // Node indices into FTree. Outside an open '(' a complete parse leaves exactly one.
    std::vector<std::int32_t> FOperands;
    // Scratch buffer for a function's argument nodes, reused by each Close.
    std::vector<std::int32_t> FArgs;
};

// Returns xrOk only with formula set; on any failure formula stays null and FError holds the kind,
// position and message.
int TCompiler::Run(std::unique_ptr<TXLSCompiledFormula>& formula) {
    formula.reset();
    FError = {};
    // Row and column counts of at least 1 are required, because ScanEnd and Reference bound
    // references by them.
    if (FContext.Functions == nullptr || FContext.RowCount < 1 || FContext.ColCount < 1) {
        Fail(TErrorKind::feSyntax, 0, "no function table to compile against");
        return xrFailed;
    }
    SkipSpaces();
    // A single leading '=' is optional. Any later '=' is parsed as the comparison operator.
    if (At(FPos) == u'=') {
        ++FPos;
    }
    // Alternates between reading an operand and reading an operator. Each call consumes text and
    // may flip FExpectOperand.
    for (;;) {
        SkipSpaces();
        if (FPos >= FText.size()) {
            break;
        }
        if (!(FExpectOperand ? Operand() : Operator())) {
            return xrFailed;
        }
    }
    // Ending while an operand is expected covers both empty input and a trailing operator such as
    // "1+".
    if (FExpectOperand) {
        Fail(TErrorKind::feSyntax, FText.size(),
             FOperands.empty() && FOps.empty() ? "the formula is empty"
                                               : "the formula ends where an operand is expected");
        return xrFailed;
    }
    if (!Finish()) {
        return xrFailed;
    }
    // Finish guarantees exactly one operand, which becomes the root. Token classes are then
    // assigned over the whole tree before it moves into the result.
    FTree.SetRoot(FOperands.back());
    AssignTokenClasses(FTree);
    formula = std::make_unique<TXLSCompiledFormula>();
    formula->Tree.TakeFrom(FTree);
    return xrOk;
}

// A negative index means the tree refused the node. Any accepted operand makes the next token an
// operator.
bool TCompiler::PushOperand(std::int32_t node) {
    if (node < 0) {
        return Fail(TErrorKind::feSyntax, FPos, "internal: a node the tree refused");
    }
    FOperands.push_back(node);
    FExpectOperand = false;
    return true;
}

bool TCompiler::Operand() {
    const std::size_t at = FPos;
    const char16_t ch = FText[at];
    switch (ch) {
    // A sign in operand position is a prefix operator. FExpectOperand stays true, so "--1" stacks
    // two signs before the 1.
    case u'-':
    case u'+':
        FOps.push_back({TOpKind::okPrefix,
                        ch == u'-' ? TXLSSyntaxKind::skNegate : TXLSSyntaxKind::skUnaryPlus,
                        PrecPrefix,
                        at,
                        0,
                        0,
                        0,
                        {}});
        ++FPos;
        return true;
    case u'(':
        // The operand count is saved so Close knows where the bracketed expression starts.
        FOps.push_back(
            {TOpKind::okParen, TXLSSyntaxKind::skParen, 0, at, FOperands.size(), 0, 0, {}});
        ++FPos;
        return true;
    case u')':
        // Accepted only right after a function's '(' with no comma and no operand pushed since, as
        // in PI(). "SUM(1,)" takes the next branch.
        if (!FOps.empty() && FOps.back().Kind == TOpKind::okFunction && FOps.back().Args == 0 &&
            FOperands.size() == FOps.back().OperandBase) {
            ++FPos;
            return Close(true); // an empty argument list: PI()
        }
        if (!FOps.empty() && FOps.back().Kind == TOpKind::okFunction) {
            return Fail(TErrorKind::feUnsupported, at,
                        "an omitted argument has no node in the formula tree");
        }
        return Fail(TErrorKind::feSyntax, at, "an operand is expected before ')'");
    case u',':
        // A comma where an operand is expected, as in SUM(,1), is an omitted argument.
        if (!FOps.empty() && FOps.back().Kind == TOpKind::okFunction) {
            return Fail(TErrorKind::feUnsupported, at,
                        "an omitted argument has no node in the formula tree");
        }
        return Fail(TErrorKind::feSyntax, at, "an operand is expected before ','");
    case u'"':
        return TextConstant();
    case u'#':
        return Fail(TErrorKind::feUnsupported, at,
                    "error constants such as #DIV/0! have no node in the formula tree");
    case u'{':
        return Fail(TErrorKind::feUnsupported, at, "array constants are not supported");
    case u'$':
        // A leading '$' can only start an absolute reference such as $A$1 or $3:$5.
        return Reference(at, 0);
    default:
        break;
    }
    if (IsDigit(ch) || ch == u'.') {
        // Whole rows (3:5) begin as a number does.
        const TRefEnd first = ScanEnd(at);
        // Whole-row areas start with digits just as numbers do. "3:5" scans as two row ends and
        // goes to Reference, while "3", "3.5" or "3:" goes to Number.
        if (first.Kind == TEndKind::ekRow && At(first.End) == u':' &&
            ScanEnd(first.End + 1).Kind == TEndKind::ekRow) {
            return Reference(at, 0);
        }
        return Number();
    }
    // A quote starts a quoted sheet prefix. A name character may begin a sheet prefix, a function
    // call, a reference or a name.
    if (ch == u'\'' || IsNameChar(ch)) {
        return NameOrReference();
    }
    return Fail(TErrorKind::feSyntax, at, "an operand is expected");
}

bool TCompiler::Operator() {
    const std::size_t at = FPos;
    const char16_t ch = FText[at];
    TXLSSyntaxKind kind = TXLSSyntaxKind::skAdd;
    int prec = 0;
    std::size_t width = 1;
    switch (ch) {
    case u'+':
        prec = PrecAdditive;
        break;
    case u'-':
        kind = TXLSSyntaxKind::skSubtract;
        prec = PrecAdditive;
        break;
    case u'*':
        kind = TXLSSyntaxKind::skMultiply;
        prec = PrecMultiplicative;
        break;
    case u'/':
        kind = TXLSSyntaxKind::skDivide;
        prec = PrecMultiplicative;
        break;
    case u'^':
        kind = TXLSSyntaxKind::skPower;
        prec = PrecPower;
        break;
    case u'&':
        kind = TXLSSyntaxKind::skConcat;
        prec = PrecConcat;
        break;
    // Reaching here means an operand came before it, so this is the comparison. A leading '=' was
    // already consumed by Run.
    case u'=':
        kind = TXLSSyntaxKind::skEqual;
        prec = PrecComparison;
        break;
    case u'<':
        prec = PrecComparison;
        if (At(at + 1) == u'=') {
            kind = TXLSSyntaxKind::skLessEqual;
            width = 2;
        } else if (At(at + 1) == u'>') {
            kind = TXLSSyntaxKind::skNotEqual;
            width = 2;
        } else {
            kind = TXLSSyntaxKind::skLess;
        }
        break;
    case u'>':
        prec = PrecComparison;
        if (At(at + 1) == u'=') {
            kind = TXLSSyntaxKind::skGreaterEqual;
            width = 2;
        } else {
            kind = TXLSSyntaxKind::skGreater;
        }
        break;
    case u'%': {
        // Postfix, binding less tightly than a prefix sign only: -A1% is (-A1)%.
        Reduce(PrecPrefix);
        const std::int32_t operand[] = {FOperands.back()};
        FOperands.pop_back();
        ++FPos;
        // The result replaces its operand, and the parser still expects an operator, so "A1%%"
        // nests twice.
        return PushOperand(FTree.AddNode(TXLSSyntaxKind::skPercent, operand));
    }
    case u')':
        ++FPos;
        return Close(false);
    case u',': {
        // Completes the current argument down to the nearest barrier. Only a function barrier
        // makes the comma an argument separator; a plain '(' or no barrier leaves the union
        // operator.
        Reduce(0);
        if (FOps.empty() || FOps.back().Kind != TOpKind::okFunction) {
            return Fail(TErrorKind::feUnsupported, at,
                        "',' outside a function's argument list (the union operator) is not "
                        "supported");
        }
        ++FOps.back().Args;
        ++FPos;
        FExpectOperand = true;
        return true;
    }
    default:
        // A character that cannot be an operator, coming right after a space, is read as an
        // intersection such as "A1 B1".
        if (at > 0 && FText[at - 1] == u' ') {
            return Fail(TErrorKind::feUnsupported, at,
                        "the intersection operator (a space between two operands) is not "
                        "supported");
        }
        return Fail(TErrorKind::feSyntax, at, "an operator is expected");
    }
    // Left-associative: what binds at least as tightly is complete.
    Reduce(prec);
    FOps.push_back({TOpKind::okBinary, kind, prec, at, 0, 0, 0, {}});
    FPos += width;
    FExpectOperand = true;
    return true;
}

// Prefix entries pop one operand; binary entries pop two, keeping left before right. Each entry
// was pushed while operands were in place, so enough operands are there.
bool TCompiler::Apply(const TOp& op) {
    std::int32_t node = -1;
    if (op.Kind == TOpKind::okPrefix) {
        const std::int32_t operand[] = {FOperands.back()};
        FOperands.pop_back();
        node = FTree.AddNode(op.Node, operand);
    } else {
        const std::int32_t operands[] = {FOperands[FOperands.size() - 2], FOperands.back()};
        FOperands.resize(FOperands.size() - 2);
        node = FTree.AddNode(op.Node, operands);
    }
    return PushOperand(node);
}

// Reduce(0) empties the stack down to the nearest barrier, since every operator precedence is at
// least 1. Any stack entry above a barrier was pushed after an operand, so Apply has its operands.
void TCompiler::Reduce(int prec) {
    while (!FOps.empty() &&
           (FOps.back().Kind == TOpKind::okBinary || FOps.back().Kind == TOpKind::okPrefix) &&
           FOps.back().Prec >= prec) {
        const TOp op = std::move(FOps.back());
        FOps.pop_back();
        (void)Apply(op);
    }
}

bool TCompiler::Close(bool empty) {
    // Callers advance FPos past the ')' before calling, so this is the bracket's index.
    const std::size_t at = FPos - 1;
    Reduce(0);
    if (FOps.empty()) {
        return Fail(TErrorKind::feSyntax, at, "')' has no matching '('");
    }
    TOp open = std::move(FOps.back());
    FOps.pop_back();
    // A plain parenthesis becomes a skParen node, so the tree keeps the brackets as written.
    if (open.Kind == TOpKind::okParen) {
        const std::int32_t operand[] = {FOperands.back()};
        FOperands.pop_back();
        return PushOperand(FTree.AddNode(TXLSSyntaxKind::skParen, operand));
    }
    // Commas plus one, unless the list was empty: SUM(1,2,3) gives 2 + 1 = 3, and PI() gives 0.
    const std::int32_t args = empty ? 0 : open.Args + 1;
    std::int32_t least = 0;
    std::int32_t most = 0;
    (void)FunctionArgumentRange(*FContext.Functions, open.Number, least, most);
    if (args < least || args > most) {
        std::string takes =
            least == most ? CountText(least) : std::to_string(least) + " to " + CountText(most);
        return Fail(TErrorKind::feArgumentCount, open.Position,
                    open.Name + " takes " + takes + ", not " + std::to_string(args));
    }
    // The last args operands are this function's arguments in written order, since every operand
    // pushed after its '(' has been reduced to one per argument.
    const auto first = FOperands.size() - static_cast<std::size_t>(args);
    FArgs.assign(FOperands.begin() + static_cast<std::ptrdiff_t>(first), FOperands.end());
    FOperands.resize(first);
    return PushOperand(FTree.AddFunction(open.Number, open.Name, FArgs));
}

bool TCompiler::Finish() {
    Reduce(0);
    if (!FOps.empty()) {
        const TOp& open = FOps.back();
        // A function's Position is the start of its name, so the name length is added to point at
        // its '('. For "=SUM(1" with SUM at index 1, the '(' is at 4 and the message says position
        // 5.
        const std::size_t bracket =
            open.Kind == TOpKind::okFunction ? open.Position + open.Name.size() : open.Position;
        return Fail(TErrorKind::feSyntax, FText.size(),
                    "')' is missing for the '(' at position " + std::to_string(bracket + 1));
    }
    if (FOperands.size() != 1) {
        return Fail(TErrorKind::feSyntax, FText.size(), "internal: operands left over");
    }
    return true;
}

bool TCompiler::Number() {
    const std::size_t at = FPos;
    std::size_t i = at;
    std::string ascii;
    // Copies the digits to ASCII for strtod. "5." and ".5" are accepted, and a lone "." is
    // rejected below.
    while (IsDigit(At(i))) {
        ascii.push_back(static_cast<char>(FText[i++]));
    }
    if (At(i) == u'.') {
        ascii.push_back('.');
        ++i;
        while (IsDigit(At(i))) {
            ascii.push_back(static_cast<char>(FText[i++]));
        }
    }
    if (ascii == ".") {
        return Fail(TErrorKind::feSyntax, at, "a number is expected");
    }
    // The exponent needs at least one digit: "1E+5" parses, "1E" and "1E+" fail at the character
    // after the sign.
    if (At(i) == u'E' || At(i) == u'e') {
        std::size_t j = i + 1;
        std::string exponent = "E";
        if (At(j) == u'+' || At(j) == u'-') {
            exponent.push_back(static_cast<char>(FText[j++]));
        }
        if (!IsDigit(At(j))) {
            return Fail(TErrorKind::feSyntax, j, "the exponent of a number has no digits");
        }
        while (IsDigit(At(j))) {
            exponent.push_back(static_cast<char>(FText[j++]));
        }
        ascii += exponent;
        i = j;
    }
    // "12A", "3(" and "1$" fail. Since '.' is a name character, "1.2.3" fails at its second dot.
    if (IsNameChar(At(i)) || At(i) == u'(' || At(i) == u'$') {
        return Fail(TErrorKind::feSyntax, i, "a number cannot be followed by this character");
    }
    const double value = std::strtod(ascii.c_str(), nullptr);
    // strtod gives infinity for values past the double range, and the negated test also rejects
    // NaN. Signs are never part of the number here, so the value is not negative.
    if (!(value <= 1.7976931348623157e308)) {
        return Fail(TErrorKind::feSyntax, at, "the number is too large");
    }
    FPos = i;
    return PushOperand(FTree.AddNumber(value));
}

bool TCompiler::TextConstant() {
    const std::size_t at = FPos;
    std::u16string text;
    std::size_t i = at;
    if (!ReadQuoted(u'"', i, text)) {
        return Fail(TErrorKind::feSyntax, at, "the text has no closing '\"'");
    }
    // Counts the UTF-16 units of the unquoted body; the body goes into the tree through
    // WideToAnsi.
    if (text.size() > MaxTextConstant) {
        return Fail(TErrorKind::feTooLong, at, "a text constant is longer than 255 characters");
    }
    FPos = i;
    return PushOperand(FTree.AddText(WideToAnsi(text)));
}

bool TCompiler::NameOrReference() {
    const std::size_t at = FPos;
    if (FText[at] == u'\'') {
        // 'Sheet name'! or 'First:Last'!, quotes inside doubled.
        std::u16string name;
        std::size_t i = at;
        if (!ReadQuoted(u'\'', i, name)) {
            return Fail(TErrorKind::feSyntax, at, "the sheet name has no closing quote");
        }
        if (At(i) != u'!') {
            return Fail(TErrorKind::feSyntax, i, "a quoted sheet name must be followed by '!'");
        }
        const std::u16string_view whole = name;
        // 'Jan:Mar' splits at the first colon into first Jan and last Mar; without a colon, last
        // stays empty.
        const auto colon = whole.find(u':');
        const std::u16string_view first = whole.substr(0, colon);
        const std::u16string_view last =
            colon == std::u16string_view::npos ? std::u16string_view{} : whole.substr(colon + 1);
        std::int32_t externIndex = 0;
        if (!SheetPart(first, last, at, externIndex)) {
            return false;
        }
        return Reference(i + 1, externIndex);
    }
    // Unquoted: scan a run of name characters, then decide by what follows: a sheet prefix, '('
    // for a function, or otherwise a reference or a name.
    std::size_t j = at;
    while (IsNameChar(At(j))) {
        ++j;
    }
    const std::u16string_view name = FText.substr(at, j - at);
    if (At(j) == u'!' || At(j) == u':') {
        std::size_t k = j;
        std::u16string_view last;
        if (At(j) == u':') {
            k = j + 1;
            while (IsNameChar(At(k))) {
                ++k;
            }
            last = FText.substr(j + 1, k - j - 1);
        }
        // "Sheet1!A1" has k == j; "Jan:Mar!A1" needs a non-empty last. "A1:B2" finds no '!' after
        // B2 and falls through to Reference at the start.
        if (At(k) == u'!' && (k == j || !last.empty())) {
            std::int32_t externIndex = 0;
            if (!SheetPart(name, last, at, externIndex)) {
                return false;
            }
            return Reference(k + 1, externIndex);
        }
    }
    if (At(j) == u'(') {
        std::string upper;
        for (const char16_t ch : name) {
            // Non-ASCII characters become '?', so such a name cannot match the upper-case ASCII
            // table names.
            upper.push_back(ch < 0x80 ? static_cast<char>(Upper(ch)) : '?');
        }
        const THashFuncEntry* entry = FContext.Functions->FindByName(upper);
        if (entry == nullptr) {
            return Fail(TErrorKind::feUnknownFunction, at, "unknown function " + Utf8(name));
        }
        // Name comes from the table entry, so messages use its spelling whatever case the text
        // used. OperandBase lets ')' spot an empty argument list.
        TOp op{TOpKind::okFunction, TXLSSyntaxKind::skFunction, 0, at, FOperands.size(), 0, 0,
               entry->Name};
        op.Number = entry->Number;
        FOps.push_back(std::move(op));
        FPos = j + 1;
        FExpectOperand = true;
        return true;
    }
    return Reference(at, 0);
}

bool TCompiler::SheetPart(std::u16string_view first, std::u16string_view last, std::size_t at,
                          std::int32_t& externIndex) {
    if (FContext.ExternSheets == nullptr) {
        return Fail(TErrorKind::feUnknownSheet, at, "no sheets to resolve '" + Utf8(first) + "'");
    }
    // A result below 1 means the sheets could not be resolved. Index 0 is also what Reference
    // takes as having no sheet prefix.
    externIndex = FContext.ExternSheets->AddByNames(-1, first, last);
    if (externIndex < 1) {
        std::string which = Utf8(first);
        if (!last.empty()) {
            which += ":" + Utf8(last);
        }
        return Fail(TErrorKind::feUnknownSheet, at, "unknown sheet " + which);
    }
    return true;
}

// Reads without moving FPos: an optional '$', up to three letters, an optional '$', then digits.
// "AB" gives col 1*26 + 2 = 28, stored as Col 27.
TRefEnd TCompiler::ScanEnd(std::size_t i) const {
    TRefEnd end;
    std::size_t j = i;
    end.ColAbsolute = At(j) == u'$';
    if (end.ColAbsolute) {
        ++j;
    }
    const std::size_t lettersAt = j;
    std::int64_t col = 0;
    while (IsAsciiLetter(At(j))) {
        col = col * 26 + (Upper(At(j)) - u'A' + 1);
        ++j;
        // A fourth letter means a word rather than a column, so the end is ekNone.
        if (j - lettersAt > 3) {
            return end; // a name, not a column
        }
    }
    const std::size_t letters = j - lettersAt;
    end.RowAbsolute = At(j) == u'$';
    if (end.RowAbsolute) {
        ++j;
    }
    const std::size_t digitsAt = j;
    std::int64_t row = 0;
    while (IsDigit(At(j))) {
        // Digits past eight are still consumed but no longer accumulated, so row cannot overflow.
        // Such a row is beyond any sheet anyway.
        if (row < 100000000) {
            row = row * 10 + (At(j) - u'0');
        }
        ++j;
    }
    const std::size_t digits = j - digitsAt;
    // What follows must end the reference: A1B or A1( are not references.
    if (IsNameChar(At(j)) || At(j) == u'(' || At(j) == u'$') {
        return end;
    }
    if (letters > 0 && digits > 0) {
        end.Kind = TEndKind::ekCell;
    } else if (letters > 0 && !end.RowAbsolute) {
        end.Kind = TEndKind::ekColumn;
    } else if (letters == 0 && digits > 0 && !(end.ColAbsolute && end.RowAbsolute)) {
        end.Kind = TEndKind::ekRow;
        // In "$3" the leading '$' was read as a column mark, so it is moved to the row; "$$3" is
        // rejected above.
        end.RowAbsolute = end.ColAbsolute || end.RowAbsolute;
        end.ColAbsolute = false;
    } else {
        return end;
    }
    end.Col = static_cast<std::int32_t>(col - 1);
    end.Row = static_cast<std::int32_t>(row - 1);
    // Compared 1-based against the counts, so "A0" and a column past ColCount are both flagged.
    if ((letters > 0 && col > FContext.ColCount) ||
        (digits > 0 && (row < 1 || row > FContext.RowCount))) {
        end.OutOfSheet = true;
    }
    end.End = j;
    return end;
}

bool TCompiler::Reference(std::size_t start, std::int32_t externIndex) {
    const TRefEnd first = ScanEnd(start);
    // Not a reference. After a sheet prefix that is an error; otherwise the word is classed as
    // TRUE/FALSE, no word at all, or a defined name.
    if (first.Kind == TEndKind::ekNone) {
        if (externIndex != 0) {
            return Fail(TErrorKind::feSyntax, start, "a reference is expected after the sheet");
        }
        std::size_t j = start;
        while (IsNameChar(At(j)) || At(j) == u'$') {
            ++j;
        }
        std::u16string upper;
        for (std::size_t k = start; k < j; ++k) {
            upper.push_back(Upper(FText[k]));
        }
        if (upper == u"TRUE" || upper == u"FALSE") {
            return Fail(TErrorKind::feUnsupported, start,
                        "the boolean constants TRUE and FALSE have no node in the formula tree "
                        "(the functions TRUE() and FALSE() do)");
        }
        if (j == start) {
            return Fail(TErrorKind::feSyntax, start, "an operand is expected");
        }
        return Fail(TErrorKind::feUnsupported, start,
                    "names are not supported: " + Utf8(FText.substr(start, j - start)));
    }
    TRefEnd last = first;
    bool area = false;
    if (At(first.End) == u':') {
        last = ScanEnd(first.End + 1);
        // Both ends must be the same kind: "A1:B" and "1:A" fail at the second end.
        if (last.Kind != first.Kind) {
            return Fail(TErrorKind::feSyntax, first.End + 1,
                        first.Kind == TEndKind::ekCell
                            ? "a cell is expected after ':'"
                            : (first.Kind == TEndKind::ekColumn ? "a column is expected after ':'"
                                                                : "a row is expected after ':'"));
        }
        area = true;
    } else if (first.Kind != TEndKind::ekCell) {
        return Fail(TErrorKind::feSyntax, start,
                    first.Kind == TEndKind::ekColumn
                        ? "a column alone is not a reference (a whole column is written A:A)"
                        : "a row alone is not a reference (a whole row is written 1:1)");
    }
    if (first.OutOfSheet || last.OutOfSheet) {
        // Points at whichever end is outside the sheet, the first end taking priority.
        return Fail(TErrorKind::feBadReference, first.OutOfSheet ? start : first.End + 1,
                    "the reference lies outside the sheet (columns A to " +
                        Utf8(ColumnLetters(FContext.ColCount - 1)) + ", rows 1 to " +
                        std::to_string(FContext.RowCount) + ")");
    }
    TXLSRangeItem r;
    r.FirstRow = first.Row;
    r.FirstRowAbsolute = first.RowAbsolute;
    r.FirstCol = first.Col;
    r.FirstColAbsolute = first.ColAbsolute;
    r.LastRow = last.Row;
    r.LastRowAbsolute = last.RowAbsolute;
    r.LastCol = last.Col;
    r.LastColAbsolute = last.ColAbsolute;
    // A column area spans every row, and a row area every column, with those bounds absolute.
    if (first.Kind == TEndKind::ekColumn) {
        // Every row of the columns; the rows stay put when the formula is copied.
        r.FirstRow = 0;
        r.LastRow = FContext.RowCount - 1;
        r.FirstRowAbsolute = r.LastRowAbsolute = true;
    } else if (first.Kind == TEndKind::ekRow) {
        r.FirstCol = 0;
        r.LastCol = FContext.ColCount - 1;
        r.FirstColAbsolute = r.LastColAbsolute = true;
    }
    // Each axis in order, its flags travelling with it (B3:A1 is A1:B3).
    if (r.LastRow < r.FirstRow) {
        std::swap(r.FirstRow, r.LastRow);
        std::swap(r.FirstRowAbsolute, r.LastRowAbsolute);
    }
    if (r.LastCol < r.FirstCol) {
        std::swap(r.FirstCol, r.LastCol);
        std::swap(r.FirstColAbsolute, r.LastColAbsolute);
    }
    const bool threeD = externIndex != 0;
    r.RefKind = area ? (threeD ? TXLSRefKind::rk3DArea : TXLSRefKind::rkArea)
                     : (threeD ? TXLSRefKind::rk3DCell : TXLSRefKind::rkCell);
    r.ExternIndex = externIndex;
    // Resumes after the last end read, the second end for an area.
    FPos = area ? last.End : first.End;
    // The token code is set with the classes once the whole tree stands.
    return PushOperand(FTree.AddReference(0, r));
}

} // namespace

// Returns xrOk with the compiled formula, or xrFailed with formula null and error describing the
// first problem found.
int CompileFormulaText(std::u16string_view text, const TXLSFormulaTextContext& context,
                       std::unique_ptr<TXLSCompiledFormula>& formula, TXLSFormulaTextError& error) {
    TCompiler compiler(text, context, error);
    return compiler.Run(formula);
}

} // namespace xls
