// Token-array compilation: every token family in the BIFF5 and BIFF8 layouts, refused tokens,
// truncated operands, and deeply nested formulas.
#include <gtest/gtest.h>

#include <limits>

#include "tests/formula/formula_test_util.h"
#include "xls/base/xlsblob.h"

namespace {

using lumatick::test::FormulaRecord;
using lumatick::test::FormulaStart;
using lumatick::test::Render;
using lumatick::test::TFakeSheets;
using lumatick::test::TTokens;

constexpr std::uint16_t Biff5 = 0x0500;
constexpr std::uint16_t Biff8 = 0x0600;

TTokens T() {
    return TTokens{};
}

// A workbook with three sheets whose EXTERNSHEET holds (0,0,0), (0,1,2) and (1,0,0): reference 1
// is the first sheet, reference 2 the second and third, reference 3 (another workbook) is empty.
struct TCompileFixture {
    // Members are built in declaration order, and each one takes the address of the one before it,
    // so Sheets must come before Extern and Extern before Calc; reordering them would hand out
    // pointers to members not yet constructed.
    TFakeSheets Sheets{{u"Sheet1", u"Sheet2", u"Sheet3"}};
    xls::TXLSExternSheet Extern{&Sheets};
    xls::TXLSCalculator Calc{&Extern, nullptr};

    // Loads the three EXTERNSHEET entries in the BIFF8 layout: a 16-bit count of 3 followed by
    // three 6-byte entries. The result is discarded, and every case below relies on these entries
    // being present.
    TCompileFixture() {
        const auto record =
            T().U16(3).Raw({0, 0, 0, 0, 0, 0}).Raw({0, 0, 1, 0, 2, 0}).Raw({1, 0, 0, 0, 0, 0});
        (void)Extern.ReadExternSheet(record.Bytes, Biff8);
    }

    // The rendered tree, or "fail" when the tokens do not compile.
    std::string Compile(const std::vector<std::uint8_t>& record, std::uint16_t version,
                        std::size_t start = FormulaStart) {
        // On success the rendered tree is compared as text. A null result means the token array
        // was refused, and it becomes the literal "fail" so that refusals can sit in the same
        // expected-string column as successes.
        const auto formula = Calc.CompileTokens(record, start, version);
        return formula == nullptr ? "fail" : Render(formula->Root());
    }
    std::string Compile(const TTokens& tokens, std::uint16_t version) {
        // Wraps the bare tokens in a record through FormulaRecord, which places them at
        // FormulaStart, the default start offset of the other overload.
        return Compile(FormulaRecord(tokens), version);
    }
};

struct TCompileCase {
    const char* Name;
    std::uint16_t Version;
    TTokens Tokens;
    const char* Expected; // rendered tree, or "fail"
};

// Each case gets a fresh fixture, so a reference added to the EXTERNSHEET table by one BIFF5 case
// cannot change the reference number rendered in another case.
void RunCases(const std::vector<TCompileCase>& cases) {
    for (const auto& c : cases) {
        // The case name is attached to any failure report, because the tables hold many cases that
        // share a single EXPECT line.
        SCOPED_TRACE(c.Name);
        TCompileFixture fx;
        EXPECT_EQ(fx.Compile(c.Tokens, c.Version), c.Expected);
    }
}

TEST(CompileTokens, Constants) {
    // Strings keep their bytes in BIFF5 and in the BIFF8 8-bit form. UTF-16 strings are converted,
    // and characters outside the code page become "?". The boolean, error and missing-argument
    // tokens are expected to be refused even when the rest of the formula is well formed.
    RunCases({
        {"integer", Biff8, T().Int(5), "5"},
        {"integer is unsigned", Biff8, T().Int(0xFFFF), "65535"},
        {"integer biff5", Biff5, T().Int(7), "7"},
        {"number", Biff8, T().U8(0x1F).F64(1.5), "1.5"},
        {"number biff5", Biff5, T().U8(0x1F).F64(-0.25), "-0.25"},
        {"8-bit string biff8 has an option byte", Biff8, T().Raw({0x17, 3, 0, 'a', 'b', 'c'}),
         "\"abc\""},
        {"8-bit string biff5 has none", Biff5, T().Raw({0x17, 3, 'a', 'b', 'c'}), "\"abc\""},
        {"8-bit string keeps Windows-1252 bytes", Biff5, T().Raw({0x17, 2, 0xE9, 0x80}),
         R"("\xE9\x80")"},
        {"UTF-16 string becomes Windows-1252", Biff8, T().Raw({0x17, 2, 1, 'h', 0, 0xAC, 0x20}),
         R"("h\x80")"},
        {"UTF-16 outside the code page becomes ?", Biff8, T().Raw({0x17, 1, 1, 0x10, 0x04}),
         "\"?\""},
        {"empty string", Biff8, T().Raw({0x17, 0, 0}), "\"\""},
        {"biff5 string reads no option byte", Biff5, T().Raw({0x17, 1, 0x01}), R"("\x01")"},
        {"boolean constant refused", Biff8, T().Raw({0x1D, 1}), "fail"},
        {"error constant refused", Biff8, T().Raw({0x1C, 7}), "fail"},
        {"missing argument refused", Biff8, T().Int(1).U8(0x16).Raw({0x42, 2, 1, 0}), "fail"},
    });
}

TEST(CompileTokens, BinaryOperatorsTakeLeftThenRight) {
    const char* names[] = {"add", "sub", "mul", "div", "pow", "cat",
                           "lt",  "le",  "eq",  "ge",  "gt",  "ne"};
    // Codes 0x03 to 0x0E map to names[code - 3]: 0x03 gives "add", 0x05 gives "mul" and 0x0E gives
    // "ne". The expected "(name 1 2)" checks that the first value pushed becomes the left operand.
    for (unsigned code = 0x03; code <= 0x0E; ++code) {
        for (auto version : {Biff5, Biff8}) {
            SCOPED_TRACE(code);
            TCompileFixture fx;
            EXPECT_EQ(fx.Compile(T().Int(1).Int(2).U8(code), version),
                      std::string("(") + names[code - 3] + " 1 2)");
        }
    }
}

// The "nested" case pushes 1, 2 and 3, then applies mul to 2 and 3, then add to 1 and that
// product, then parentheses. Any stack that does not end with exactly one item is refused, as are
// the intersection, union and range operators.
TEST(CompileTokens, OperatorsAndStackShape) {
    RunCases({
        {"unary plus", Biff8, T().Int(1).U8(0x12), "(plus 1)"},
        {"unary minus", Biff8, T().Int(1).U8(0x13), "(neg 1)"},
        {"percent", Biff8, T().Int(1).U8(0x14), "(pct 1)"},
        {"parentheses", Biff8, T().Int(1).U8(0x15), "(paren 1)"},
        {"nested", Biff8, T().Int(1).Int(2).Int(3).U8(0x05).U8(0x03).U8(0x15),
         "(paren (add 1 (mul 2 3)))"},
        {"binary with one operand", Biff8, T().Int(1).U8(0x03), "fail"},
        {"binary on empty stack", Biff8, T().U8(0x06), "fail"},
        {"unary on empty stack", Biff8, T().U8(0x13), "fail"},
        {"parentheses on empty stack", Biff8, T().U8(0x15), "fail"},
        {"two items left over", Biff8, T().Int(1).Int(2), "fail"},
        {"empty token array", Biff8, T(), "fail"},
        {"only an attribute", Biff8, T().Raw({0x19, 0x40, 1, 0}), "fail"},
        {"intersection", Biff8, T().Int(1).Int(2).U8(0x0F), "fail"},
        {"union", Biff8, T().Int(1).Int(2).U8(0x10), "fail"},
        {"range operator", Biff8,
         T().Raw({0x44, 0, 0, 0, 0xC0}).Raw({0x44, 1, 0, 0, 0xC0}).U8(0x11), "fail"},
    });
}

TEST(CompileTokens, AttributesAndSumShortcut) {
    // Reused in several cases below; the expected text shows it as the area from r0c0 to r2c0.
    const auto a1a3 = T().Raw({0x25, 0, 0, 2, 0, 0, 0xC0, 0, 0xC0}); // A1:A3, reference class
    // A reference-class cell or area that forms the whole formula is wrapped in SUM#4, with or
    // without the shortcut attribute. Inside a larger expression it stays bare. Value-class and
    // array-class references are never wrapped. The IF and CHOOSE cases expect the attribute
    // tokens to add no arguments, so the tree holds only the function node.
    RunCases({
        {"space attribute skipped", Biff8, T().Raw({0x19, 0x40, 3, 0}).Int(3), "3"},
        {"SUM shortcut on a reference-class area", Biff8, T().Append(a1a3).Raw({0x19, 0x10, 0, 0}),
         "SUM#4([0x25 area r0c0:r2c0])"},
        {"reference-class area alone is summed too", Biff8, a1a3, "SUM#4([0x25 area r0c0:r2c0])"},
        {"shortcut inside an expression stays a bare area", Biff8,
         T().Append(a1a3).Raw({0x19, 0x10, 0, 0}).Int(2).U8(0x05), "(mul [0x25 area r0c0:r2c0] 2)"},
        {"reference-class cell is summed", Biff8, T().Raw({0x24, 0, 0, 0, 0xC0}),
         "SUM#4([0x24 cell r0c0:r0c0])"},
        {"value-class cell stays bare", Biff8, T().Raw({0x44, 0, 0, 0, 0xC0}),
         "[0x44 cell r0c0:r0c0]"},
        {"array-class area stays bare", Biff8, T().Raw({0x65, 0, 0, 2, 0, 0, 0xC0, 0, 0xC0}),
         "[0x65 area r0c0:r2c0]"},
        {"reference-class 3-D area is summed", Biff8,
         T().Raw({0x3B, 1, 0, 0, 0, 9, 0, 0, 0xC0, 1, 0xC0}), "SUM#4([0x3b area3d r0c0:r9c1 x2])"},
        {"IF with its jumps, three arguments", Biff8,
         T().Int(1)
             .Raw({0x19, 0x02, 8, 0})
             .Int(2)
             .Raw({0x19, 0x08, 7, 0})
             .Int(3)
             .Raw({0x19, 0x08, 3, 0})
             .Raw({0x42, 3, 1, 0}),
         "IF#1(1,2,3)"},
        {"IF with two arguments", Biff8,
         T().Int(1).Raw({0x19, 0x02, 8, 0}).Int(2).Raw({0x19, 0x08, 3, 0}).Raw({0x42, 2, 1, 0}),
         "IF#1(1,2)"},
        {"CHOOSE with its jump table", Biff8,
         T().Int(2)
             .Raw({0x19, 0x04, 2, 0, 6, 0, 13, 0, 20, 0})
             .Int(10)
             .Raw({0x19, 0x08, 11, 0})
             .Int(20)
             .Raw({0x19, 0x08, 3, 0})
             .Raw({0x42, 3, 100, 0}),
         "CHOOSE#100(2,10,20)"},
        {"CHOOSE jump table in biff5", Biff5,
         T().Int(1).Raw({0x19, 0x04, 1, 0, 4, 0, 8, 0}).Int(5).Raw({0x42, 2, 100, 0}),
         "CHOOSE#100(1,5)"},
    });
}

TEST(CompileTokens, FunctionTokens) {
    // The "#n" in the output is the function number. A fixed-count token whose number is
    // unregistered, whose function takes a variable count, or whose argument count does not match
    // the stack is refused. A variable-count token with an unregistered number compiles with an
    // empty name. A variable count of 0x81 is refused with only one item on the stack, so all
    // eight bits are read as the count.
    RunCases({
        {"fixed count, one argument", Biff8, T().Int(4).Raw({0x41, 24, 0}), "ABS#24(4)"},
        {"fixed count keeps argument order", Biff8, T().Int(1).Int(2).Raw({0x41, 27, 0}),
         "ROUND#27(1,2)"},
        {"fixed count, no argument", Biff8, T().Raw({0x21, 19, 0}), "PI#19()"},
        {"fixed count, array class", Biff5, T().Int(9).Raw({0x61, 20, 0}), "SQRT#20(9)"},
        {"fixed count, unregistered number", Biff8, T().Int(1).Raw({0x41, 53, 0}), "fail"},
        {"fixed count on a variable-count function", Biff8, T().Int(1).Raw({0x41, 4, 0}), "fail"},
        {"fixed count, too few arguments", Biff8, T().Int(1).Int(2).Raw({0x41, 31, 0}), "fail"},
        {"variable count", Biff8, T().Int(1).Int(2).Int(3).Raw({0x22, 3, 4, 0}), "SUM#4(1,2,3)"},
        {"variable count takes only its arguments", Biff8,
         T().Int(9).Int(1).Raw({0x42, 1, 24, 0}).U8(0x03), "(add 9 ABS#24(1))"},
        {"variable count, unregistered number keeps an empty name", Biff8,
         T().Int(1).Raw({0x42, 1, 53, 0}), "#53(1)"},
        {"variable count, no argument", Biff8, T().Raw({0x62, 0, 0x65, 0x01}), "#357()"},
        {"variable count above the stack", Biff8, T().Int(1).Raw({0x42, 2, 4, 0}), "fail"},
        {"variable count uses all eight bits", Biff8, T().Int(1).Raw({0x42, 0x81, 4, 0}), "fail"},
        {"nested calls", Biff5, T().Int(1).Raw({0x41, 24, 0}).Int(2).Raw({0x42, 2, 7, 0}),
         "MAX#7(ABS#24(1),2)"},
    });
}

TEST(CompileTokens, References) {
    // In the rendered text "$" marks an absolute row or column. In BIFF8 the flag byte follows the
    // column: 0xC0 makes both relative and 0x00 both absolute. In BIFF5 the flags sit in the top
    // two bits of the row word, so a row word of 0xFFFF gives row 0xFFFF & 0x3FFF = 16383. The "x"
    // number is the EXTERNSHEET reference counted from 1, as in the fixture comment. It is -1 when
    // a BIFF5 sheet pair cannot be resolved, and a new entry gets the next number, 3 + 1 = x3
    // here.
    RunCases({
        {"biff8 cell, both relative", Biff8, T().Raw({0x44, 2, 0, 3, 0xC0}),
         "[0x44 cell r2c3:r2c3]"},
        {"biff8 cell, both absolute", Biff8, T().Raw({0x44, 2, 0, 3, 0x00}),
         "[0x44 cell $r2$c3:$r2$c3]"},
        {"biff8 cell, relative row only", Biff8, T().Raw({0x44, 2, 0, 3, 0x80}),
         "[0x44 cell r2$c3:r2$c3]"},
        {"biff8 cell, relative column only", Biff8, T().Raw({0x44, 2, 0, 3, 0x40}),
         "[0x44 cell $r2c3:$r2c3]"},
        {"biff8 row is 16 bits, column 8", Biff8, T().Raw({0x44, 0xFF, 0xFF, 0xFF, 0x3F}),
         "[0x44 cell $r65535$c255:$r65535$c255]"},
        {"biff5 cell, flags in the row word", Biff5, T().Raw({0x44, 2, 0xC0, 3}),
         "[0x44 cell r2c3:r2c3]"},
        {"biff5 cell, absolute", Biff5, T().Raw({0x44, 2, 0x00, 3}), "[0x44 cell $r2$c3:$r2$c3]"},
        {"biff5 cell, relative row only", Biff5, T().Raw({0x44, 2, 0x80, 3}),
         "[0x44 cell r2$c3:r2$c3]"},
        {"biff5 row is 14 bits", Biff5, T().Raw({0x44, 0xFF, 0xFF, 0xFF}),
         "[0x44 cell r16383c255:r16383c255]"},
        {"biff8 area", Biff8, T().Raw({0x45, 1, 0, 2, 0, 1, 0xC0, 2, 0x00}),
         "[0x45 area r1c1:$r2$c2]"},
        {"biff5 area", Biff5, T().Raw({0x45, 1, 0xC0, 2, 0x00, 1, 2}), "[0x45 area r1c1:$r2$c2]"},
        {"area taken as stored, even reversed", Biff8,
         T().Raw({0x45, 5, 0, 1, 0, 4, 0xC0, 0, 0xC0}), "[0x45 area r5c4:r1c0]"},
        {"relative cell token kept as read", Biff8, T().Raw({0x4C, 0xFF, 0xFF, 0xFF, 0xC0}),
         "[0x4c cell r65535c255:r65535c255]"},
        {"relative area token kept as read", Biff5, T().Raw({0x4D, 1, 0xC0, 3, 0xC0, 0, 2}),
         "[0x4d area r1c0:r3c2]"},
        {"relative cell, reference class, is summed", Biff8, T().Raw({0x2C, 0, 0, 1, 0xC0}),
         "SUM#4([0x2c cell r0c1:r0c1])"},
        {"biff8 3-D cell", Biff8, T().Raw({0x5A, 1, 0, 4, 0, 5, 0xC0}),
         "[0x5a cell3d r4c5:r4c5 x2]"},
        {"biff8 3-D area", Biff8, T().Raw({0x7B, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}),
         "[0x7b area3d $r0$c0:$r1$c1 x1]"},
        {"biff8 3-D index without an entry", Biff8, T().Raw({0x5A, 7, 0, 0, 0, 0, 0}), "fail"},
        {"biff8 3-D index to another workbook", Biff8, T().Raw({0x5A, 2, 0, 0, 0, 0, 0}), "fail"},
        {"biff5 3-D cell finds the existing reference", Biff5,
         T().Raw({0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 4, 0xC0, 5}),
         "[0x5a cell3d r4c5:r4c5 x2]"},
        {"biff5 3-D cell adds a reference", Biff5,
         T().Raw({0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 4, 0x00, 5}),
         "[0x5a cell3d $r4$c5:$r4$c5 x3]"},
        {"biff5 3-D area", Biff5,
         T().Raw({0x5B, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 9, 0xC0, 0, 1}),
         "[0x5b area3d r0c0:r9c1 x1]"},
        {"biff5 3-D to a sheet the workbook lacks stores the failed index", Biff5,
         T().Raw({0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 7, 0, 0, 0xC0, 0}),
         "[0x5a cell3d r0c0:r0c0 x-1]"},
        {"biff5 3-D with a positive link index", Biff5,
         T().Raw({0x5A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0}), "fail"},
        {"biff5 3-D with first sheet 0xFFFF", Biff5,
         T().Raw({0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0xC0, 0}), "fail"},
        {"biff5 3-D with last sheet 0xFFFF", Biff5,
         T().Raw({0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0xC0, 0}), "fail"},
    });
}

TEST(CompileTokens, Biff8ThreeDWithoutTableFails) {
    // A calculator with no EXTERNSHEET table at all.
    xls::TXLSCalculator calc(nullptr, nullptr);
    const auto record = FormulaRecord(T().Raw({0x5A, 0, 0, 0, 0, 0, 0}));
    // In BIFF8 a 3-D token holds an index into the table, so without a table it is refused
    // outright.
    EXPECT_EQ(calc.CompileTokens(record, FormulaStart, Biff8), nullptr);
    // BIFF5 references into this workbook still compile; without a table they cannot resolve.
    const auto biff5 =
        FormulaRecord(T().Raw({0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0}));
    const auto formula = calc.CompileTokens(biff5, FormulaStart, Biff5);
    ASSERT_NE(formula, nullptr);
    // The BIFF5 token still compiles, but the unresolved reference is stored as -1.
    EXPECT_EQ(formula->Root()->Range.ExternIndex, -1);
}

TEST(CompileTokens, UnsupportedTokensAreRefused) {
    // The list mixes codes that have names in the tests above (intersection, union, range, missing
    // argument, error, boolean) with unassigned codes. Every one of them must be refused in both
    // versions.
    const unsigned codes[] = {0x00, 0x01, 0x02, 0x0F, 0x10, 0x11, 0x16, 0x18, 0x1A, 0x1B, 0x1C,
                              0x1D, 0x20, 0x23, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2E, 0x2F,
                              0x38, 0x39, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x43, 0x46, 0x47, 0x49,
                              0x4E, 0x59, 0x5C, 0x60, 0x63, 0x66, 0x79, 0x7D, 0x80, 0x9E, 0xFF};
    for (unsigned code : codes) {
        for (auto version : {Biff5, Biff8}) {
            SCOPED_TRACE(code);
            TCompileFixture fx;
            // Enough operand bytes after the token that no refusal comes from truncation.
            auto tokens = T().Int(1).U8(code);
            for (int i = 0; i < 24; ++i) {
                tokens.U8(0);
            }
            EXPECT_EQ(fx.Compile(tokens, version), "fail");
        }
    }
}

TEST(CompileTokens, LengthAndStartOutsideTheRecord) {
    // FormulaRecord puts a 16-bit length at FormulaStart, followed by the tokens. The start offset
    // itself is then moved to places where that length cannot be read whole.
    TCompileFixture fx;
    const auto ok = FormulaRecord(T().Int(1));
    EXPECT_EQ(fx.Compile(ok, Biff8), "1");
    EXPECT_EQ(fx.Compile(ok, Biff8, ok.size()), "fail");     // no room for the length
    EXPECT_EQ(fx.Compile(ok, Biff8, ok.size() - 1), "fail"); // half a length word
    EXPECT_EQ(fx.Compile(ok, Biff8, 1000), "fail");
    // The largest size_t start must not wrap around when the 2-byte length is added to it.
    EXPECT_EQ(fx.Compile(ok, Biff8, std::numeric_limits<std::size_t>::max()), "fail");
    // A length beyond the record fails, even when the tokens that are there would compile.
    EXPECT_EQ(fx.Compile(FormulaRecord(T().Int(1), 4), Biff8), "fail");
    EXPECT_EQ(fx.Compile(FormulaRecord(T().Int(1), 0xFFFF), Biff8), "fail");
    // Bytes after the token array (array constants, say) are not tokens.
    EXPECT_EQ(fx.Compile(FormulaRecord(T().Int(1), 3, 7), Biff8), "1");
    // The compiler reads the record buffer type as well as plain bytes.
    const auto blob = xls::TXLSBlob::FromBytes(ok);
    // This is the same record passed as a TXLSBlob, to exercise the other input type accepted by
    // CompileTokens.
    const auto formula = fx.Calc.CompileTokens(blob, FormulaStart, Biff8);
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(Render(formula->Root()), "1");
}

// Every operand cut at every byte: with the length field intact and the record cut short, and
// with the record intact and the length field cut short. Either way the compilation fails and
// nothing beyond the record (or the array) is read; the records are sized exactly, so the
// sanitizer build sees any stray read.
TEST(CompileTokens, OperandsTruncatedAtEveryByteFail) {
    struct TCase {
        const char* Name;
        std::uint16_t Version;
        TTokens Tokens;
        // A cut is checked against the array length only after this offset. Cutting earlier would
        // leave complete tokens that may compile on their own: for "fixed function", a length of 3
        // covers Int(1) alone, which compiles to "1".
        std::size_t LastTokenAt; // offset of the final token
    };
    const TCase cases[] = {
        {"integer", Biff8, T().Int(0x1234), 0},
        {"number", Biff8, T().U8(0x1F).F64(2.5), 0},
        {"8-bit string biff8", Biff8, T().Raw({0x17, 3, 0, 'a', 'b', 'c'}), 0},
        {"UTF-16 string", Biff8, T().Raw({0x17, 2, 1, 'a', 0, 'b', 0}), 0},
        {"8-bit string biff5", Biff5, T().Raw({0x17, 3, 'a', 'b', 'c'}), 0},
        {"cell biff8", Biff8, T().Raw({0x44, 1, 0, 1, 0xC0}), 0},
        {"cell biff5", Biff5, T().Raw({0x44, 1, 0xC0, 1}), 0},
        {"area biff8", Biff8, T().Raw({0x45, 1, 0, 2, 0, 1, 0xC0, 2, 0xC0}), 0},
        {"area biff5", Biff5, T().Raw({0x45, 1, 0xC0, 2, 0xC0, 1, 2}), 0},
        {"3-D cell biff8", Biff8, T().Raw({0x5A, 0, 0, 1, 0, 1, 0xC0}), 0},
        {"3-D area biff8", Biff8, T().Raw({0x5B, 0, 0, 1, 0, 2, 0, 1, 0xC0, 2, 0xC0}), 0},
        {"3-D cell biff5", Biff5,
         T().Raw({0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xC0, 1}), 0},
        {"3-D area biff5", Biff5,
         T().Raw({0x5B, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xC0, 2, 0xC0, 1, 2}),
         0},
        {"fixed function", Biff8, T().Int(1).Raw({0x41, 24, 0}), 3},
        {"variable function", Biff8, T().Int(1).Raw({0x42, 1, 24, 0}), 3},
        {"attribute", Biff8, T().Int(1).Raw({0x19, 0x40, 1, 0}), 3},
        {"attribute jump table", Biff8, T().Int(1).Raw({0x19, 0x04, 2, 0, 1, 0, 2, 0, 3, 0}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCompileFixture fx;
        const std::size_t length = c.Tokens.Size();
        // The uncut array must compile, otherwise the "fail" results below would prove nothing.
        ASSERT_NE(fx.Compile(c.Tokens, c.Version), "fail");
        for (std::size_t k = 0; k < length; ++k) {
            SCOPED_TRACE(k);
            // Record ends after k token bytes; the length still says the whole array.
            TTokens cut;
            cut.Bytes.assign(c.Tokens.Bytes.begin(),
                             c.Tokens.Bytes.begin() + static_cast<std::ptrdiff_t>(k));
            // The length field still claims all `length` bytes, but only k of them are present in
            // the record.
            EXPECT_EQ(fx.Compile(FormulaRecord(cut, length), c.Version), "fail");
            // The array's length ends inside the final token; the record goes on.
            if (k > c.LastTokenAt) {
                // Here the length says k while more bytes follow. For "fixed function" (length 6,
                // last token at 3) this runs for k = 4 and k = 5, both of which fall inside the
                // 3-byte function token.
                EXPECT_EQ(fx.Compile(FormulaRecord(cut, k, length - k), c.Version), "fail");
            }
        }
    }
}

// The depth of the tree below an item, walked without recursion along the first children.
int LeftDepth(const xls::TXLSSyntaxItem* item) {
    int depth = 0;
    // Child(1) is followed down to a null child, and the leaf itself is counted, so a lone
    // constant has depth 1.
    for (; item != nullptr; item = item->Child(1)) {
        ++depth;
    }
    return depth;
}

TEST(CompileTokens, TwentyThousandNestedOperators) {
    struct TCase {
        const char* Name;
        TTokens Tokens;
        int Depth;     // operators on the path from the root to the deepest leaf
        int NodeCount; // nodes in the tree
    };
    // Negation and mixed-operator arrays take 3 + 20,000 = 20,003 bytes, well inside the 16-bit
    // length.
    constexpr int Depth = 20000;
    // A binary operator needs a 3-byte operand besides itself, so 16,000 is as deep as a chain of
    // sums gets inside a 16-bit token-array length.
    constexpr int SumDepth = 16000;
    TTokens negations = T().Int(1);
    TTokens mixed = T().Int(1);
    TTokens sums = T().Int(1);
    for (int i = 0; i < Depth; ++i) {
        negations.U8(0x13);
        mixed.U8(i % 2 == 0 ? 0x15 : 0x14);
    }
    // Each step adds a 3-byte constant and a 1-byte operator, so 3 + 4 × 16,000 = 64,003 bytes,
    // which is at most 0xFFFF. With 20,000 steps it would reach 80,003 bytes.
    for (int i = 0; i < SumDepth; ++i) {
        // The running result is always the left operand, so the chain grows along the first
        // children, which is exactly the path LeftDepth measures.
        sums.Int(1).U8(0x03);
    }
    const TCase cases[] = {
        {"unary minus", negations, Depth, Depth + 1},
        {"parentheses and percent", mixed, Depth, Depth + 1},
        {"sums", sums, SumDepth, 2 * SumDepth + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The length field is 16 bits, so a larger array could not be described by the record at
        // all.
        ASSERT_LE(c.Tokens.Size(), 0xFFFFu);
        TCompileFixture fx;
        auto formula = fx.Calc.CompileTokens(FormulaRecord(c.Tokens), FormulaStart, Biff8);
        ASSERT_NE(formula, nullptr);
        EXPECT_EQ(formula->Tree.Size(), c.NodeCount);
        // The count is the operators plus the leaf at the bottom, hence Depth + 1.
        EXPECT_EQ(LeftDepth(formula->Root()), c.Depth + 1);
        // Walking back up from the deepest node reaches the root.
        const xls::TXLSSyntaxItem* leaf = formula->Root();
        while (leaf->Child(1) != nullptr) {
            leaf = leaf->Child(1);
        }
        int up = 0;
        // Parent links are counted iteratively. At this depth a recursive walk would be a
        // stack-overflow risk.
        for (const xls::TXLSSyntaxItem* p = leaf; p->Parent() != nullptr; p = p->Parent()) {
            ++up;
        }
        EXPECT_EQ(up, c.Depth);

        // The copy is made with an offset of 1 row and 1 column, and its deep chain must also
        // survive. The depth is checked only after the original has been freed.
        auto copy = formula->CopyWithOffset(1, 1);
        formula.reset(); // the copy must not share anything with the original
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(LeftDepth(copy->Root()), c.Depth + 1);
        copy.reset();
        // The calculator's scratch space is fine for the next formula.
        EXPECT_EQ(fx.Compile(T().Int(1).Int(2).U8(0x03), Biff8), "(add 1 2)");
    }
}

TEST(CompileTokens, FailedCompilationLeavesTheCalculatorUsable) {
    TCompileFixture fx;
    // Three values and one add leave two items on the stack. The second formula uses the
    // unregistered fixed-count number 53. Neither refusal may disturb the compilation that
    // follows.
    EXPECT_EQ(fx.Compile(T().Int(1).Int(2).Int(3).U8(0x03), Biff8), "fail");
    EXPECT_EQ(fx.Compile(T().Int(1).Raw({0x41, 53, 0}), Biff8), "fail");
    EXPECT_EQ(fx.Compile(T().Int(4).Int(5).U8(0x04), Biff8), "(sub 4 5)");
}

} // namespace

namespace {

// Random token arrays built mostly from codes the compiler knows, with random operand bytes and
// random length fields: whatever the bytes, the compiler must answer (no crash, no read outside
// the exactly sized record under the sanitizer build), and a compiled tree must be well formed.
TEST(CompileTokens, RandomTokenArraysNeverBreakTheCompiler) {
    // The last three codes (0x01, 0x16, 0x1D) are among those the compiler refuses, so refusal
    // paths are mixed into the generated arrays as well.
    const std::uint8_t known[] = {0x03, 0x05, 0x0E, 0x12, 0x13, 0x15, 0x17, 0x19, 0x1E,
                                  0x1F, 0x21, 0x22, 0x24, 0x25, 0x2C, 0x2D, 0x3A, 0x3B,
                                  0x41, 0x42, 0x44, 0x45, 0x5A, 0x5B, 0x01, 0x16, 0x1D};
    std::uint32_t seed = 12345;
    // This is a linear congruential generator with a fixed seed, so every run sees the same 50,000
    // arrays. Dropping the low 8 bits avoids the short cycles of an LCG's lowest bits.
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int compiled = 0;
    TCompileFixture fx;
    for (int round = 0; round < 50000; ++round) {
        TTokens tokens;
        const std::uint32_t size = next() % 24;
        for (std::uint32_t i = 0; i < size; ++i) {
            const bool code = next() % 2 == 0;
            // Half of the bytes are drawn from the code list and half are 0 to 5, which serve as
            // small operand values such as counts and indexes.
            tokens.U8(code ? known[next() % std::size(known)] : next() % 6);
        }
        // One round in four gets a random length from 0 to 31, which can exceed or fall short of
        // the actual bytes, exercising the length checks.
        const std::size_t length = next() % 4 == 0 ? next() % 32 : tokens.Size();
        const auto version = next() % 2 == 0 ? Biff5 : Biff8;
        const auto record = FormulaRecord(tokens, length);
        const auto formula = fx.Calc.CompileTokens(record, FormulaStart, version);
        if (formula == nullptr) {
            continue;
        }
        ++compiled;
        ASSERT_NE(formula->Root(), nullptr);
        // This caps the tree at one node per byte of the array plus one, leaving room for the
        // extra node when a lone reference-class reference is wrapped in SUM.
        ASSERT_LE(formula->Tree.Size(), static_cast<std::int32_t>(length) + 1);
        // A successfully compiled tree must render without any '<' character.
        ASSERT_EQ(Render(formula->Root()).find('<'), std::string::npos);
    }
    // The generator is biased enough that some arrays compile; otherwise it would test nothing.
    EXPECT_GT(compiled, 100);
}

} // namespace
