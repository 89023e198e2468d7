// The formula-text compiler and the token encoder: texts compiled and printed back, the shape
// precedence gives the tree, the bytes written for classes and jumps, the tokens read back into
// an equal tree, and the texts refused with their reason and position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formula/formula_test_util.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula_compile.h"
#include "xls/formula/formula_encode.h"
#include "xls/formula/formula_print.h"

namespace {

using lumatick::test::FormulaRecord;
using lumatick::test::Render;
using lumatick::test::TFakeSheets;
using lumatick::test::TTokens;
using xls::TXLSFormulaTextErrorKind;

constexpr std::uint16_t Biff5 = 0x0500;
constexpr std::uint16_t Biff8 = 0x0600;

struct TCompileFixture {
    // The names cover the cases quoting must handle: a space, an apostrophe, digits only, a
    // non-ASCII letter and a dot.
    TFakeSheets Sheets{{u"Sheet1", u"Sheet2", u"Sheet3", u"My sheet", u"It's", u"2020",
                        u"Donn\u00E9es", u"Jan.Data"}};
    // Each member takes the address of the one declared before it, so the declaration order is
    // also the construction order these pointers need.
    xls::TXLSExternSheet Extern{&Sheets};
    xls::TXLSCalculator Calc{&Extern, nullptr};

    // The default of 65536 rows is the BIFF8 sheet; the tests pass 16384 for BIFF5.
    xls::TXLSFormulaTextContext Context(std::int32_t rows = 65536) {
        xls::TXLSFormulaTextContext c;
        c.Functions = &Calc.FunctionTable();
        c.ExternSheets = &Extern;
        c.RowCount = rows;
        return c;
    }

    std::unique_ptr<xls::TXLSCompiledFormula>
    Compile(const std::string& utf8, xls::TXLSFormulaTextError& error, std::int32_t rows = 65536) {
        std::unique_ptr<xls::TXLSCompiledFormula> formula;
        const int r = xls::CompileFormulaText(xls::Utf8ToWide(utf8), Context(rows), formula, error);
        // The return code and the output pointer must agree: success always comes with a formula,
        // and failure never does. Every compile through the fixture checks this.
        EXPECT_EQ(r == xls::xrOk, formula != nullptr);
        return formula;
    }

    // A print failure yields the word "refused", so a comparison with the expected text fails
    // visibly instead of comparing an empty string.
    std::string Print(const xls::TXLSCompiledFormula& formula, std::int32_t rows = 65536) {
        xls::TXLSFormulaPlace place;
        place.ExternSheets = &Extern;
        place.RowCount = rows;
        std::u16string text;
        if (xls::FormulaToText(formula, place, text) != xls::xrOk) {
            return "refused";
        }
        return xls::WideToUtf8(text);
    }

    std::vector<std::uint8_t> Encode(const xls::TXLSCompiledFormula& formula,
                                     std::uint16_t version = Biff8) {
        std::vector<std::uint8_t> tokens;
        // An encoding failure is reported as a test failure, but whatever tokens were produced are
        // still returned.
        EXPECT_EQ(
            xls::EncodeFormulaTokens(formula.Tree, Calc.FunctionTable(), &Extern, version, tokens),
            xls::xrOk);
        return tokens;
    }

    std::unique_ptr<xls::TXLSCompiledFormula> Decode(const std::vector<std::uint8_t>& tokens,
                                                     std::uint16_t version = Biff8) {
        // The decoder reads a whole record, so the tokens are wrapped by FormulaRecord and read
        // from FormulaStart.
        TTokens t;
        t.Bytes = tokens;
        return Calc.CompileTokens(FormulaRecord(t), lumatick::test::FormulaStart, version);
    }
};

// Writes uppercase byte pairs separated by single spaces, for example {0x1E, 0x01} as "1E 01".
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const auto b : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        // High nibble first, then low nibble.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Text in, text printed back (the normal form), then the same through tokens and the decoder,
// whose tree must equal the compiled one node for node (token codes included).
TEST(FormulaCompile, TextsRoundTripThroughTreeAndTokens) {
    struct TCase {
        const char* Text;
        const char* Printed; // nullptr: the text itself without its "="
    };
    // The printed forms show the normalizations. Letters become uppercase and spaces are dropped.
    // An exponent loses its "+" and its "e" becomes "E". Unneeded quotes around a sheet name go. A
    // reversed sheet range is ordered. A range is rewritten from top-left to bottom-right, and
    // each "$" moves with its coordinate. In "$B1:A$3", column A comes from A$3 and stays
    // relative, row 1 comes from $B1 and stays relative. Column B keeps the "$" of $B1 and row 3
    // keeps the "$" of A$3, giving "A1:$B$3".
    const TCase cases[] = {
        {"=1+2*3", "1+2*3"},
        {"A1", nullptr},
        {"=$A$1+b$2-$c3", "$A$1+B$2-$C3"},
        {"IV65536", nullptr},
        {"=SUM(A1:B3)*2", "SUM(A1:B3)*2"},
        {"B3:A1", "A1:B3"},
        {"$B1:A$3", "A1:$B$3"},
        {"SUM(A:B)", nullptr},
        {"SUM($C:$C)", nullptr},
        {"SUM(3:5)", nullptr},
        {"SUM($3:$5)", nullptr},
        {"(1+2)*3", nullptr},
        {"((A1))", nullptr},
        {"-2^2", nullptr},
        {"2^-3", nullptr},
        {"2^3^2", nullptr},
        {"-A1%", nullptr},
        {"50%*2", nullptr},
        {"+A1", nullptr},
        {"--1", nullptr},
        {"1<2", nullptr},
        {"1<=2", nullptr},
        {"1<>2", nullptr},
        {"1>=2", nullptr},
        {"1>2", nullptr},
        {"A1=B1", nullptr},
        {R"("a"&"b")", nullptr},
        {R"("say ""hi""")", nullptr},
        {"\"\"", nullptr},
        {"\"Donn\u00E9es \u20AC\"", nullptr},
        {"1.5", nullptr},
        {"0.001", nullptr},
        {"1E+20", "1E20"},
        {"1E20", nullptr},
        {"1.5e-7", "1.5E-7"},
        {"65536", nullptr},
        {"=  1 +  2 ", "1+2"},
        {"pi()", "PI()"},
        {"Sum(1,2,3)", "SUM(1,2,3)"},
        {R"(IF(A1>0,"pos","neg"))", nullptr},
        {"IF(A1,1)", nullptr},
        {"CHOOSE(2,A1,B1:B3,3)", nullptr},
        {"IF(A1,IF(B1,1,2),CHOOSE(1,2,3))", nullptr},
        {"ROUND(A1/3,2)", nullptr},
        {"error.type(1)", "ERROR.TYPE(1)"},
        {"INDEX(A1:C3,2,2)+NOW()", nullptr},
        {"SUMPRODUCT((A1:A3>1)*B1:B3)", nullptr},
        {"TRUE()", nullptr},
        {"Sheet2!A1", nullptr},
        {"Sheet2!a1", "Sheet2!A1"},
        {"'Sheet2'!A1", "Sheet2!A1"},
        {"'My sheet'!$A$1:B2", nullptr},
        {"'It''s'!A1", nullptr},
        {"'2020'!A1", nullptr},
        {"Donn\u00E9es!A1", nullptr},
        {"Jan.Data!A1", nullptr},
        {"Sheet1:Sheet3!A1", nullptr},
        {"SUM(Sheet3:Sheet1!A1:B2)", "SUM(Sheet1:Sheet3!A1:B2)"},
        {"'My sheet:It''s'!A1", nullptr},
        {"SUM(Sheet2!A:A)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TCompileFixture fx;
        xls::TXLSFormulaTextError error;
        const auto formula = fx.Compile(c.Text, error);
        ASSERT_NE(formula, nullptr) << error.Message << " at " << error.Position;
        // Both the direct print and the print after the token round trip must give this text.
        const std::string expected = c.Printed != nullptr ? c.Printed : c.Text;
        EXPECT_EQ(fx.Print(*formula), expected);
        const auto decoded = fx.Decode(fx.Encode(*formula));
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(Render(decoded->Root()), Render(formula->Root()));
        EXPECT_EQ(fx.Print(*decoded), expected);
        // Row 65536 lies past the 16384 rows of a BIFF5 sheet, so this text would be refused
        // there.
        if (std::string(c.Text) == "IV65536") {
            continue; // past the 16384 rows of a BIFF5 sheet
        }
        // Compiled for a BIFF5 sheet (16384 rows), the BIFF5 layouts read back the same (3-D
        // references through sheet numbers).
        const auto small = fx.Compile(c.Text, error, 16384);
        ASSERT_NE(small, nullptr);
        const auto biff5 = fx.Decode(fx.Encode(*small, Biff5), Biff5);
        ASSERT_NE(biff5, nullptr);
        EXPECT_EQ(Render(biff5->Root()), Render(small->Root()));
        EXPECT_EQ(fx.Print(*biff5, 16384), expected);
    }
}

// Precedence and associativity as the tree holds them.
TEST(FormulaCompile, PrecedenceShapesTheTree) {
    struct TCase {
        const char* Text;
        const char* Tree;
    };
    // Read from the cases: unary minus binds tighter than %, % tighter than ^, and ^ tighter than
    // * and /. Those bind tighter than + and -, which bind tighter than &, which binds tighter
    // than the comparisons. Every binary operator groups to the left, ^ included. Parentheses stay
    // in the tree as paren nodes.
    const TCase cases[] = {
        {"1+2*3", "(add 1 (mul 2 3))"},
        {"1*2+3", "(add (mul 1 2) 3)"},
        {"1-2-3", "(sub (sub 1 2) 3)"},
        {"8/4/2", "(div (div 8 4) 2)"},
        {"2^3^2", "(pow (pow 2 3) 2)"},
        {"-2^2", "(pow (neg 2) 2)"},
        {"2^-2", "(pow 2 (neg 2))"},
        {"-1%", "(pct (neg 1))"},
        {"2^3%", "(pow 2 (pct 3))"},
        {"2*3%", "(mul 2 (pct 3))"},
        {"1&2+3", "(cat 1 (add 2 3))"},
        {"1=2&3", "(eq 1 (cat 2 3))"},
        {"1<2=TRUE()", "(eq (lt 1 2) TRUE#34())"},
        {"(1+2)*3", "(mul (paren (add 1 2)) 3)"},
        {"-(1)", "(neg (paren 1))"},
        {"SUM(1+2,3)*2", "(mul SUM#4((add 1 2),3) 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TCompileFixture fx;
        xls::TXLSFormulaTextError error;
        const auto formula = fx.Compile(c.Text, error);
        ASSERT_NE(formula, nullptr) << error.Message;
        EXPECT_EQ(Render(formula->Root()), c.Tree);
    }
}

// The bytes a spreadsheet program expects: classes per context, tFunc vs tFuncVar, the IF and
// CHOOSE jumps (CHOOSE as the program itself writes it), the volatile attribute.
TEST(FormulaEncode, WritesClassesAndJumps) {
    struct TCase {
        const char* Text;
        const char* Bytes;
    };
    // Each expected string is the complete token stream in the form Hex writes it.
    const TCase cases[] = {
        {"A1", "44 00 00 00 C0"},
        {"$B$3", "44 02 00 01 00"},
        {"A1+B1", "44 00 00 00 C0 44 00 00 01 C0 03"},
        {"SUM(A1:A3)", "25 00 00 02 00 00 C0 00 C0 42 01 04 00"},
        {"SUM(A1+1)", "44 00 00 00 C0 1E 01 00 03 42 01 04 00"},
        {"ABS(A1)", "44 00 00 00 C0 41 18 00"},
        {"ROWS(A1:B2)", "25 00 00 01 00 00 C0 01 C0 41 4C 00"},
        {"SUMPRODUCT(A1:A2*2)", "65 00 00 01 00 00 C0 00 C0 1E 02 00 05 42 01 E4 00"},
        {"SUM(INDEX(A1:B2,1,1))",
         "25 00 00 01 00 00 C0 01 C0 1E 01 00 1E 01 00 22 03 1D 00 42 01 04 00"},
        {"CHOOSE(1,2,3)",
         "1E 01 00 19 04 02 00 06 00 0D 00 14 00 1E 02 00 19 08 0A 00 1E 03 00 19 08 03 00 42 03 "
         "64 00"},
        {"IF(1,2,3)", "1E 01 00 19 02 07 00 1E 02 00 19 08 0A 00 1E 03 00 19 08 03 00 42 03 01 00"},
        {"IF(1,2)", "1E 01 00 19 02 07 00 1E 02 00 19 08 03 00 42 02 01 00"},
        {"NOW()", "19 01 00 00 41 4A 00"},
        {"-1.5", "1F 00 00 00 00 00 00 F8 3F 13"},
        {"70000", "1F 00 00 00 00 00 17 F1 40"},
        {"\"ab\"", "17 02 00 61 62"},
        {"\"\u00E9\"", "17 01 01 E9 00"},
        {"(1)%", "1E 01 00 15 14"},
        {"Sheet2!B1", "5A 00 00 00 00 01 C0"},
        {"Sheet1:Sheet3!A1:A2", "5B 00 00 00 00 01 00 00 C0 00 C0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TCompileFixture fx;
        xls::TXLSFormulaTextError error;
        const auto formula = fx.Compile(c.Text, error);
        ASSERT_NE(formula, nullptr) << error.Message;
        // A fresh fixture per case keeps the function table and sheet table the same for each
        // text.
        EXPECT_EQ(Hex(fx.Encode(*formula)), c.Bytes);
    }
}

// Trees the decoder makes from the SUM attribute and from a bare reference-class reference are
// written so that they read back as the same trees, so reading a file and writing it keeps its
// formulas' texts; the bare reference keeps its very bytes.
TEST(FormulaEncode, KeepsTheSumAttributeAndTheImpliedSum) {
    TCompileFixture fx;
    // The three streams are built by hand rather than compiled from text.
    const TTokens summed =
        TTokens{}.U8(0x25).U16(0).U16(2).U16(0xC000).U16(0xC000).U8(0x19).U8(0x10).U16(0);
    const TTokens bare = TTokens{}.U8(0x24).U16(0).U16(0xC000);
    const TTokens inner =
        TTokens{}.Int(1).U8(0x44).U16(0).U16(0xC000).U8(0x19).U8(0x10).U16(0).U8(0x03);
    // For each stream, decode then encode then decode again must give an equal tree and an equal
    // text.
    for (const TTokens& tokens : {summed, bare, inner}) {
        const auto decoded = fx.Decode(tokens.Bytes);
        ASSERT_NE(decoded, nullptr);
        const auto again = fx.Decode(fx.Encode(*decoded));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Render(again->Root()), Render(decoded->Root()));
        EXPECT_EQ(fx.Print(*again), fx.Print(*decoded));
    }
    // Only the bare stream must come back byte for byte. The others need only an equal tree and
    // text.
    EXPECT_EQ(fx.Encode(*fx.Decode(bare.Bytes)), bare.Bytes);
    // The inner stream carries the SUM attribute over a single reference, and it prints as an
    // explicit SUM call.
    EXPECT_EQ(fx.Print(*fx.Decode(inner.Bytes)), "1+SUM(A1)");
    EXPECT_EQ(Hex(fx.Encode(*fx.Decode(inner.Bytes))), "1E 01 00 44 00 00 00 C0 19 10 00 00 03");
}

TEST(FormulaCompile, RefusesBadTextsWithReasonAndPosition) {
    using K = TXLSFormulaTextErrorKind;
    struct TCase {
        const char* Text;
        K Kind;
        std::int32_t Position;
        const char* Message;
    };
    // Positions are 1-based in the text as given, a leading "=" included. A text that is cut short
    // fails just past its end: the empty text at 1, "=" at 2, "1+" at 3. Argument-count errors
    // point at the function name, so "=1+ABS(1,2)" fails at 4. A missing ')' fails at the end and
    // names the '(' it lacks. Sheet errors point at the start of the sheet prefix.
    const TCase cases[] = {
        {"", K::feSyntax, 1, "the formula is empty"},
        {"=", K::feSyntax, 2, "the formula is empty"},
        {"1+", K::feSyntax, 3, "the formula ends where an operand is expected"},
        {"=1+*2", K::feSyntax, 4, "an operand is expected"},
        {"1 2", K::feUnsupported, 3,
         "the intersection operator (a space between two operands) is not supported"},
        {"(1+2", K::feSyntax, 5, "')' is missing for the '(' at position 1"},
        {"SUM(1,2", K::feSyntax, 8, "')' is missing for the '(' at position 4"},
        {"1+2)", K::feSyntax, 4, "')' has no matching '('"},
        {"()", K::feSyntax, 2, "an operand is expected before ')'"},
        {"\"abc", K::feSyntax, 1, "the text has no closing '\"'"},
        {"FOO(1)", K::feUnknownFunction, 1, "unknown function FOO"},
        {"=1+ABS(1,2)", K::feArgumentCount, 4, "ABS takes 1 argument, not 2"},
        {"PI(1)", K::feArgumentCount, 1, "PI takes 0 arguments, not 1"},
        {"IF(1)", K::feArgumentCount, 1, "IF takes 2 to 3 arguments, not 1"},
        {"SUM()", K::feArgumentCount, 1, "SUM takes 1 to 30 arguments, not 0"},
        {"ROUND(1)", K::feArgumentCount, 1, "ROUND takes 2 arguments, not 1"},
        {"IF(A1,,2)", K::feUnsupported, 7, "an omitted argument has no node in the formula tree"},
        {"SUM(1,)", K::feUnsupported, 7, "an omitted argument has no node in the formula tree"},
        {"Nowhere!A1", K::feUnknownSheet, 1, "unknown sheet Nowhere"},
        {"'No such'!A1", K::feUnknownSheet, 1, "unknown sheet No such"},
        {"Sheet1:Nowhere!A1", K::feUnknownSheet, 1, "unknown sheet Sheet1:Nowhere"},
        {"'My sheet'A1", K::feSyntax, 11, "a quoted sheet name must be followed by '!'"},
        {"Sheet1!", K::feSyntax, 8, "a reference is expected after the sheet"},
        {"TRUE", K::feUnsupported, 1,
         "the boolean constants TRUE and FALSE have no node in the formula tree (the functions "
         "TRUE() and FALSE() do)"},
        {"1+false", K::feUnsupported, 3,
         "the boolean constants TRUE and FALSE have no node in the formula tree (the functions "
         "TRUE() and FALSE() do)"},
        {"#DIV/0!", K::feUnsupported, 1,
         "error constants such as #DIV/0! have no node in the formula tree"},
        {"{1,2}", K::feUnsupported, 1, "array constants are not supported"},
        {"SUM(A1,(B1,C1))", K::feUnsupported, 11,
         "',' outside a function's argument list (the union operator) is not supported"},
        {"Total*2", K::feUnsupported, 1, "names are not supported: Total"},
        {"IW1", K::feBadReference, 1,
         "the reference lies outside the sheet (columns A to IV, rows 1 to 65536)"},
        {"A65537", K::feBadReference, 1,
         "the reference lies outside the sheet (columns A to IV, rows 1 to 65536)"},
        {"A1:B0", K::feBadReference, 4,
         "the reference lies outside the sheet (columns A to IV, rows 1 to 65536)"},
        {"A1:B", K::feSyntax, 4, "a cell is expected after ':'"},
        {"A", K::feSyntax, 1, "a column alone is not a reference (a whole column is written A:A)"},
        {"3A", K::feSyntax, 2, "a number cannot be followed by this character"},
        {"1E+", K::feSyntax, 4, "the exponent of a number has no digits"},
        {"1E999", K::feSyntax, 1, "the number is too large"},
    };
    // A fresh fixture per case. The kind, the position and the exact message are all compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TCompileFixture fx;
        xls::TXLSFormulaTextError error;
        EXPECT_EQ(fx.Compile(c.Text, error), nullptr);
        EXPECT_EQ(error.Kind, c.Kind);
        EXPECT_EQ(error.Position, c.Position);
        EXPECT_EQ(error.Message, c.Message);
    }
}

TEST(FormulaCompile, RefusesLongTextsAndRowsPastTheVersionsSheet) {
    TCompileFixture fx;
    xls::TXLSFormulaTextError error;
    // A text constant of 255 characters is accepted, and one of 256 is refused as too long. The
    // error points at position 3, where the constant begins in 1&"...".
    EXPECT_NE(fx.Compile("\"" + std::string(255, 'x') + "\"", error), nullptr);
    EXPECT_EQ(fx.Compile("1&\"" + std::string(256, 'x') + "\"", error), nullptr);
    EXPECT_EQ(error.Kind, TXLSFormulaTextErrorKind::feTooLong);
    EXPECT_EQ(error.Position, 3);
    // Before BIFF8 a sheet has 16384 rows, and a whole column spans them.
    EXPECT_EQ(fx.Compile("A16385", error, 16384), nullptr);
    EXPECT_EQ(error.Kind, TXLSFormulaTextErrorKind::feBadReference);
    const auto column = fx.Compile("SUM(B:B)", error, 16384);
    ASSERT_NE(column, nullptr);
    // Rows are zero-based, so 16383 is the sheet's last row, 16384. The whole column still prints
    // as B:B.
    EXPECT_EQ(column->Root()->Child(1)->Range.LastRow, 16383);
    EXPECT_EQ(fx.Print(*column, 16384), "SUM(B:B)");
}

// Every prefix of well-formed texts, and each with one character dropped: the compiler either
// compiles it (and then the tree prints, encodes and reads back to the same text) or refuses it
// with a position inside the text or just past its end; it never stops on an operand stack it
// did not fill.
TEST(FormulaCompile, CutAndDamagedTextsCompileOrAreRefusedCleanly) {
    // The texts mix escaped quotes, quoted and 3-D sheet references, whole rows and columns,
    // exponents and chains of unary operators. This makes the cut and damaged variants reach many
    // parser states.
    const std::u16string texts[] = {
        u"=IF(SUM(A1:B3)>=10%,\"ok \"\"x\"\"\",-CHOOSE(2,$A$1,'My sheet'!B2^-3))&\"!\"",
        u"=Sheet1:Sheet3!A1+(((1)))*ROUND(-2.5E+3/4,1)<>SUM(3:5,A:B)",
        u"=-+-(A1%)%&PI()&TRUE()",
    };
    std::size_t compiled = 0;
    std::size_t refused = 0;
    for (const std::u16string& text : texts) {
        std::vector<std::u16string> variants;
        // For n from 0 to the length, there is the prefix of length n and the text without
        // character n. That is 2 × length + 1 variants, the last being the whole text.
        for (std::size_t n = 0; n <= text.size(); ++n) {
            variants.push_back(text.substr(0, n));
            if (n < text.size()) {
                variants.push_back(text.substr(0, n) + text.substr(n + 1));
            }
        }
        for (const std::u16string& variant : variants) {
            SCOPED_TRACE(xls::WideToUtf8(variant));
            TCompileFixture fx;
            std::unique_ptr<xls::TXLSCompiledFormula> formula;
            xls::TXLSFormulaTextError error;
            if (xls::CompileFormulaText(variant, fx.Context(), formula, error) != xls::xrOk) {
                ++refused;
                EXPECT_EQ(formula, nullptr);
                EXPECT_NE(error.Kind, TXLSFormulaTextErrorKind::feNone);
                EXPECT_FALSE(error.Message.empty());
                EXPECT_GE(error.Position, 1);
                // The position may be the length + 1, the spot just past the end where a cut text
                // fails, as "1+" does at 3.
                EXPECT_LE(error.Position, static_cast<std::int32_t>(variant.size()) + 1);
                continue;
            }
            ++compiled;
            ASSERT_NE(formula, nullptr);
            const std::string printed = fx.Print(*formula);
            const auto decoded = fx.Decode(fx.Encode(*formula));
            ASSERT_NE(decoded, nullptr);
            // A variant that compiles is not compared with its own text. Only its print after the
            // token round trip must equal its direct print.
            EXPECT_EQ(fx.Print(*decoded), printed);
        }
    }
    // Both roads were taken.
    EXPECT_GT(compiled, 20u);
    EXPECT_GT(refused, 20u);
}

// A text nested far deeper than any machine stack would take in recursive descent.
TEST(FormulaCompile, DeepNestingCostsNoMachineStack) {
    TCompileFixture fx;
    // Each '(' becomes a paren node, so the tree holds Depth paren nodes plus the constant. The
    // text prints back with every parenthesis intact.
    constexpr int Depth = 200000;
    std::string text(Depth, '(');
    text += "1";
    text += std::string(Depth, ')');
    xls::TXLSFormulaTextError error;
    const auto formula = fx.Compile(text, error);
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(formula->Tree.Size(), Depth + 1);
    EXPECT_EQ(fx.Print(*formula), text);
    std::string minus(Depth, '-');
    minus += "1";
    // A chain of 200000 unary minus signs must also compile.
    ASSERT_NE(fx.Compile(minus, error), nullptr);
}

} // namespace
