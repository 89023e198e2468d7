// Formula text: token arrays compiled and written back as a spreadsheet shows them (references
// from the cell holding the formula, sheet names quoted when needed, the SUM attribute, stored
// parentheses), the pieces on their own, and trees the printer refuses or must not recurse on.
#include <gtest/gtest.h>

#include "tests/formula/formula_test_util.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula_print.h"

namespace {

using lumatick::test::FormulaRecord;
using lumatick::test::TFakeSheets;
using lumatick::test::TTokens;
using xls::TXLSFormulaPlace;

constexpr std::uint16_t Biff5 = 0x0500;
constexpr std::uint16_t Biff8 = 0x0600;

TTokens T() {
    return TTokens{};
}

// Relative flags of a BIFF8 column word (and of a BIFF5 row word).
constexpr unsigned ColRel = 0x4000;
constexpr unsigned RowRel = 0x8000;
// A set bit leaves that part relative and a clear bit writes a $. Ref(4, 1, ColRel) keeps the
// column relative and prints B$5, while flags 0 print $AB$5.
constexpr unsigned BothRel = ColRel | RowRel;

// BIFF8 reference tokens; `flags` are added to the column word(s).
TTokens Ref(unsigned row, unsigned col, unsigned flags = BothRel, unsigned code = 0x44) {
    // The layout is the token code, the row word, then the column word with the flags ORed in. The
    // default code prints the stored cell as it is. The 0x2C, 0x4C and 0x6C codes in the offset
    // test read the same words as offsets from the formula's cell.
    return T().U8(code).U16(row).U16(col | flags);
}
TTokens Area(unsigned r1, unsigned r2, unsigned c1, unsigned c2, unsigned flags1 = BothRel,
             unsigned flags2 = BothRel, unsigned code = 0x45) {
    // Both rows come first, then both columns, and each column word carries its own flags, so
    // mixed corners such as $A$1:$B3 can be built.
    return T().U8(code).U16(r1).U16(r2).U16(c1 | flags1).U16(c2 | flags2);
}
TTokens Ref3d(unsigned ixti, unsigned row, unsigned col, unsigned flags = BothRel) {
    // ixti selects an entry of the fixture's EXTERNSHEET table, not a sheet directly, so entries
    // 10 and 11 print as ranges of sheets.
    return T().U8(0x5A).U16(ixti).U16(row).U16(col | flags);
}
TTokens Area3d(unsigned ixti, unsigned r1, unsigned r2, unsigned c1, unsigned c2,
               unsigned flags1 = BothRel, unsigned flags2 = BothRel) {
    return T().U8(0x5B).U16(ixti).U16(r1).U16(r2).U16(c1 | flags1).U16(c2 | flags2);
}
TTokens Str(std::initializer_list<unsigned> bytes) {
    // The length byte counts the raw bytes, and the third byte 0 stores them one byte per
    // character. The constants test shows these decoded as Windows-1252 (0xE9 and 0x80 print as é
    // and €). The size is cut to 8 bits, so texts must stay under 256 bytes.
    TTokens t = T().U8(0x17).U8(static_cast<unsigned>(bytes.size())).U8(0);
    return t.Raw(bytes);
}
TTokens Num(double v) {
    // F64 writes the double as its 8 IEEE bytes, low byte first.
    return T().U8(0x1F).F64(v);
}
TTokens Attr(unsigned options, unsigned value = 0) {
    // The options byte picks the attribute the tests name: 0x02 and 0x08 around IF, 0x10 for SUM
    // and 0x40 for spaces. value is its 16-bit operand.
    return T().U8(0x19).U8(options).U16(value);
}
TTokens Func(unsigned number) {
    // A fixed-argument call carries no count, so the argument count must come from the function
    // table; ROUND(PI(),2) is built this way.
    return T().U8(0x41).U16(number);
}
TTokens FuncVar(unsigned args, unsigned number) {
    // A variable-argument call stores its count before the function number. A number the table
    // lacks, such as 361, prints as _FUNC361.
    return T().U8(0x42).U8(args).U16(number);
}
TTokens Cat(std::initializer_list<TTokens> parts) {
    // Parts are joined in order. Tokens are postfix, so operands must come before their operator
    // token.
    TTokens all;
    for (const auto& p : parts) {
        all.Append(p);
    }
    return all;
}

// Sheets whose names need quotes for each reason, and an EXTERNSHEET entry per sheet (entry i
// names sheet i) plus two ranges: entry 10 is Sheet1:Sheet3, entry 11 "My sheet":"It's".
struct TPrintFixture {
    // TFakeSheets numbers ids from 11 upward, so positions and ids differ. The names are ordered
    // so that sheet index i in the EXTERNSHEET record is the i-th name: ixti 1 prints Sheet2.
    TFakeSheets Sheets{{u"Sheet1", u"Sheet2", u"Sheet3", u"My sheet", u"It's", u"2020", u"A1",
                        u"Donn\u00E9es", u"R1C1", u"Jan.Data"}};
    // Extern reads names through &Sheets. Members are built in declaration order, so Sheets exists
    // before Extern and Calc take its address.
    xls::TXLSExternSheet Extern{&Sheets};
    xls::TXLSCalculator Calc{&Extern, nullptr};

    TPrintFixture() {
        // The record starts with the entry count, 12: ten single-sheet entries plus the two
        // ranges.
        TTokens record = T().U16(12);
        for (unsigned i = 0; i < 10; ++i) {
            // Each entry is six bytes: a leading 0 word, then the first and last sheet index,
            // which are equal here.
            record.U16(0).U16(i).U16(i);
        }
        // Entry 10 spans sheets 0 through 2.
        record.U16(0).U16(0).U16(2);
        // Entry 11 spans sheets 3 through 4, whose names both need quotes.
        record.U16(0).U16(3).U16(4);
        (void)Extern.ReadExternSheet(record.Bytes, Biff8);
    }

    // The record's length word equals the token size, and compiling starts at FormulaStart, past
    // the 20-byte marker prefix. The result is null when the tokens do not compile.
    std::unique_ptr<xls::TXLSCompiledFormula> Compile(const TTokens& tokens,
                                                      std::uint16_t version) {
        return Calc.CompileTokens(FormulaRecord(tokens), lumatick::test::FormulaStart, version);
    }

    // The text, "fail" when the tokens do not compile, "refused" when the printer refuses.
    std::string Print(const TTokens& tokens, std::uint16_t version, TXLSFormulaPlace place) {
        const auto formula = Compile(tokens, version);
        if (formula == nullptr) {
            return "fail";
        }
        // place is a copy, so setting ExternSheets here leaves the caller's value alone. Without
        // it, 3-D references print #REF! as their sheet part, as the relocation test shows.
        place.ExternSheets = &Extern;
        std::u16string text;
        if (xls::FormulaToText(*formula, place, text) != xls::xrOk) {
            return "refused";
        }
        // The text is converted to UTF-8 so expectations can be narrow literals such as
        // "Donn\xC3\xA9es!A1".
        return xls::WideToUtf8(text);
    }
};

struct TPrintCase {
    const char* Name;
    TTokens Tokens;
    const char* Expected;
    std::uint16_t Version = Biff8;
    // Row and Col are zero-based: Row 4 with Col 2 is C5, the cell from which relative-offset
    // tokens count.
    std::int32_t Row = 0; // the formula's cell
    std::int32_t Col = 0;
};

// Each case gets a fresh fixture, so no compile or extern state carries over. SCOPED_TRACE tags
// any failure with the case name.
void RunCases(const std::vector<TPrintCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPrintFixture fx;
        TXLSFormulaPlace place;
        place.Row = c.Row;
        place.Col = c.Col;
        // BIFF5 sheets have 16384 rows. Whole-column detection and the 14-bit row-offset wrap
        // depend on that count, while BIFF8 cases keep the place's default.
        if (c.Version < Biff8) {
            place.RowCount = 16384;
        }
        EXPECT_EQ(fx.Print(c.Tokens, c.Version, place), c.Expected);
    }
}

// Rows and columns are zero-based, so Ref(4, 27, 0) is row 5, column AB (26 is AA). An area over
// rows 0 to 65535 shortens to column letters, and one over columns 0 to 255 shortens to row
// numbers. Rows 0 to 65534 keep the full form.
TEST(FormulaPrint, ReferencesAndAbsoluteFlags) {
    RunCases({
        {"relative cell", Ref(0, 0), "A1"},
        {"absolute cell", Ref(4, 27, 0), "$AB$5"},
        {"absolute row only", Ref(4, 1, ColRel), "B$5"},
        {"absolute column only", Ref(4, 1, RowRel), "$B5"},
        {"last cell of the sheet", Ref(65535, 255), "IV65536"},
        {"area", Area(0, 2, 0, 1), "A1:B3"},
        {"area with mixed flags", Area(0, 2, 0, 1, 0, RowRel), "$A$1:$B3"},
        {"whole columns", Area(0, 65535, 0, 1), "A:B"},
        {"whole absolute column", Area(0, 65535, 2, 2, 0, 0), "$C:$C"},
        {"whole rows", Area(2, 4, 0, 255), "3:5"},
        {"an area one row short of whole columns", Area(0, 65534, 0, 0), "A1:A65535"},
        {"BIFF5 cell: flags in the row word", T().U8(0x44).U16(9 | ColRel).U8(3), "D$10", Biff5},
        {"BIFF5 whole column is 16384 rows",
         T().U8(0x45).U16(0 | BothRel).U16(16383 | BothRel).U8(0).U8(0), "A:A", Biff5},
    });
}

// The place is C5. Row word 0xFFFF is -1, so row 3 prints as 4, and column +1 gives D. Column 0xFE
// is -2, giving A. From A1, column -1 wraps to 255, which is IV. In BIFF5, 0x3FFF in 14 bits is
// also -1.
TEST(FormulaPrint, RelativeOffsetsCountFromTheFormulasCell) {
    RunCases({
        {"one row up, one column right of C5", Ref(0xFFFF, 0x01, BothRel, 0x4C), "D4", Biff8, 4, 2},
        {"absolute row stays, column two left", Ref(0, 0xFE, ColRel, 0x4C), "A$1", Biff8, 4, 2},
        {"offset 0 is the cell itself", Ref(0, 0, BothRel, 0x2C), "C5", Biff8, 4, 2},
        {"offsets wrap around the sheet", Ref(2, 0xFF, BothRel, 0x6C), "IV3", Biff8, 0, 0},
        {"area of offsets", Area(0xFFFF, 1, 0, 1, BothRel, BothRel, 0x4D), "C4:D6", Biff8, 4, 2},
        {"BIFF5: 14-bit row offset wraps at 16384", T().U8(0x4C).U16(0x3FFF | BothRel).U8(0xFF),
         "B4", Biff5, 4, 2},
        {"the plain token ignores the cell", Ref(0, 0), "A1", Biff8, 4, 2},
    });
}

// A range of sheets where one name needs quotes gets a single quoted pair around both names, with
// inner quotes doubled. The BIFF5 3-D token carries a 0xFFFF word and eight zero bytes, then the
// first and last sheet index directly. Index 40 lies past the ten sheets and prints #REF!.
TEST(FormulaPrint, SheetNamesAreQuotedWhenNeeded) {
    RunCases({
        {"plain name", Ref3d(1, 0, 0), "Sheet2!A1"},
        {"space", Area3d(3, 0, 1, 0, 1, 0), "'My sheet'!$A$1:B2"},
        {"embedded quote doubled", Ref3d(4, 0, 0), "'It''s'!A1"},
        {"leading digit", Ref3d(5, 0, 0), "'2020'!A1"},
        {"shaped like a cell", Ref3d(6, 0, 0), "'A1'!A1"},
        {"shaped like an R1C1 cell", Ref3d(8, 0, 0), "'R1C1'!A1"},
        {"letters beyond ASCII", Ref3d(7, 0, 0),
         "Donn\xC3\xA9"
         "es!A1"},
        {"a period", Ref3d(9, 0, 0), "Jan.Data!A1"},
        {"range of sheets", Ref3d(10, 0, 0), "Sheet1:Sheet3!A1"},
        {"range of sheets quoted once", Ref3d(11, 0, 0), "'My sheet:It''s'!A1"},
        {"BIFF5 range of sheets",
         T().U8(0x5A).U16(0xFFFF).Raw({0, 0, 0, 0, 0, 0, 0, 0}).U16(0).U16(2).U16(BothRel).U8(0),
         "Sheet1:Sheet3!A1", Biff5},
        {"BIFF5 sheet that does not exist",
         T().U8(0x5A).U16(0xFFFF).Raw({0, 0, 0, 0, 0, 0, 0, 0}).U16(40).U16(40).U16(BothRel).U8(0),
         "#REF!A1", Biff5},
    });
}

// The printer adds no parentheses of its own. A1 2 + 3 * 4 ^ prints as A1+2*3^4 although the tree
// is ((A1+2)*3)^4, and only the 0x15 token writes them. 0.1+0.2 prints 0.3 because output keeps 15
// significant digits.
TEST(FormulaPrint, ConstantsOperatorsAndFunctions) {
    RunCases({
        {"text with doubled quotes", Str({'s', 'a', 'y', ' ', '"', 'h', 'i', '"'}),
         R"("say ""hi""")"},
        {"Windows-1252 text", T().Raw({0x17, 2, 0, 0xE9, 0x80}), "\"\xC3\xA9\xE2\x82\xAC\""},
        {"integer", T().Int(65535), "65535"},
        {"fraction", Num(0.5), "0.5"},
        {"15 significant digits", Num(0.1 + 0.2), "0.3"},
        {"large number", Num(1.5e20), "1.5E20"},
        {"small number", Num(1.25e-7), "1.25E-7"},
        {"operators in stored order",
         Cat({Ref(0, 0), T().Int(2), T().U8(0x03), T().Int(3), T().U8(0x05), T().Int(4),
              T().U8(0x07)}),
         "A1+2*3^4"},
        {"parenthesis token",
         Cat({T().Int(1), T().Int(2), T().U8(0x03), T().U8(0x15), T().Int(3), T().U8(0x05)}),
         "(1+2)*3"},
        {"no parenthesis token, none written",
         Cat({T().Int(1), T().Int(2), T().U8(0x03), T().Int(3), T().U8(0x05)}), "1+2*3"},
        {"comparisons and concatenation",
         Cat({Ref(0, 0),    T().Int(1),   T().U8(0x09), Ref(0, 1),    T().Int(2),   T().U8(0x0A),
              T().U8(0x08), Ref(0, 2),    T().Int(3),   T().U8(0x0B), T().U8(0x08), Ref(0, 3),
              T().Int(4),   T().U8(0x0C), T().U8(0x08), Ref(0, 4),    T().Int(5),   T().U8(0x0D),
              T().U8(0x08), Ref(0, 5),    T().Int(6),   T().U8(0x0E), T().U8(0x08)}),
         "A1<1&B1<=2&C1=3&D1>=4&E1>5&F1<>6"},
        {"subtraction and division",
         Cat({T().Int(6), T().Int(3), T().U8(0x04), T().Int(2), T().U8(0x06)}), "6-3/2"},
        {"unary minus, plus, percent",
         Cat({Ref(0, 0), T().U8(0x13), T().U8(0x13), Ref(0, 1), T().U8(0x12), T().U8(0x03),
              Ref(0, 2), T().U8(0x15), T().U8(0x14), T().U8(0x03)}),
         "--A1++B1+(C1)%"},
        {"IF with its jump attributes",
         Cat({Ref(0, 0), T().Int(1), T().U8(0x0D), Attr(0x02, 7), Str({'b', 'i', 'g'}),
              Attr(0x08, 9), Str({'s', 'm'}), Attr(0x08, 3), FuncVar(3, 1)}),
         R"(IF(A1>1,"big","sm"))"},
        {"function without arguments", Func(19), "PI()"},
        {"fixed argument count", Cat({Func(19), T().Int(2), Func(27)}), "ROUND(PI(),2)"},
        {"function the table lacks", Cat({T().Int(1), T().Int(2), FuncVar(2, 361)}),
         "_FUNC361(1,2)"},
        {"spaces attribute writes nothing",
         Cat({T().Int(1), Attr(0x40, 0x0200), T().Int(2), T().U8(0x03)}), "1+2"},
    });
}

// Area code 0x25 followed by the SUM attribute prints as SUM(...), whether it is the whole formula
// or one operand. A lone 0x24 or 0x3B reference prints bare.
TEST(FormulaPrint, SumAttributeAndImpliedSum) {
    RunCases({
        {"SUM attribute on the whole formula",
         Cat({Area(0, 2, 0, 1, BothRel, BothRel, 0x25), Attr(0x10)}), "SUM(A1:B3)"},
        {"SUM attribute inside an expression",
         Cat({Area(0, 2, 0, 1, BothRel, BothRel, 0x25), Attr(0x10), T().Int(2), T().U8(0x05)}),
         "SUM(A1:B3)*2"},
        {"lone reference-class reference", Ref(0, 0, BothRel, 0x24), "A1"},
        {"lone 3-D reference-class area",
         T().U8(0x3B).U16(1).U16(0).U16(1).U16(BothRel).U16(BothRel), "Sheet2!A1:A2"},
        {"SUM written out as a function",
         Cat({Area(0, 2, 0, 0, BothRel, BothRel, 0x25), FuncVar(1, 4)}), "SUM(A1:A3)"},
    });
}

// Render also checks every parent link. The expected tree is function number 4 with the reference
// as its only argument.
TEST(FormulaPrint, ImpliedSumStillEvaluatesAsSum) {
    // The spelling only changes the text: the tree of a lone reference-class reference is a SUM
    // call, as before.
    TPrintFixture fx;
    const auto formula = fx.Compile(Ref(0, 0, BothRel, 0x24), Biff8);
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(lumatick::test::Render(formula->Root()), "SUM#4([0x24 cell r0c0:r0c0])");
}

// The formula is A1+Sheet2!D4+SUM(A1:A2) in plain tokens, so the place's cell plays no part.
TEST(FormulaPrint, RelocatedReferencesOffTheSheetShowRefError) {
    TPrintFixture fx;
    const auto formula = fx.Compile(Cat({Ref(0, 0), Ref3d(1, 3, 3), T().U8(0x03), Area(0, 1, 0, 0),
                                         FuncVar(1, 4), T().U8(0x03)}),
                                    Biff8);
    ASSERT_NE(formula, nullptr);
    TXLSFormulaPlace place;
    place.ExternSheets = &fx.Extern;
    std::u16string text;
    // CopyWithOffset takes rows, then columns: (1, 1) moves every reference one down and one
    // right, the 3-D one included. Each call overwrites text.
    ASSERT_EQ(xls::FormulaToText(*formula->CopyWithOffset(1, 1), place, text), xls::xrOk);
    EXPECT_EQ(text, u"B2+Sheet2!E5+SUM(B2:B3)");
    // Two rows up sends row 0 off the sheet, so it prints #REF!, while D4 becomes D2. The area
    // loses its first row, and the whole area prints #REF! rather than a partial range.
    ASSERT_EQ(xls::FormulaToText(*formula->CopyWithOffset(-2, 0), place, text), xls::xrOk);
    EXPECT_EQ(text, u"#REF!+Sheet2!D2+SUM(#REF!)");
    // Four columns left takes even column D (index 3) off the sheet. The sheet name stays, and
    // only the cell part becomes #REF!.
    ASSERT_EQ(xls::FormulaToText(*formula->CopyWithOffset(0, -4), place, text), xls::xrOk);
    EXPECT_EQ(text, u"#REF!+Sheet2!#REF!+SUM(#REF!)");
    // Without the extern-sheet table the sheet part cannot be named.
    place.ExternSheets = nullptr;
    ASSERT_EQ(xls::FormulaToText(*formula, place, text), xls::xrOk);
    EXPECT_EQ(text, u"A1+#REF!D4+SUM(A1:A2)");
}

TEST(FormulaPrint, DeepFormulasPrintWithoutRecursion) {
    // 200,000 nested unary minuses and 100,000 nested additions: far beyond what a recursive walk
    // survives on a default stack.
    TPrintFixture fx;
    constexpr int Depth = 200000;
    xls::TXLSCompiledFormula negations;
    // AddNumber returns a node index. Each AddNode takes the previous node as its only child, so
    // the 7 sits 200000 levels down.
    std::int32_t node = negations.Tree.AddNumber(7);
    for (int i = 0; i < Depth; ++i) {
        const std::int32_t child[] = {node};
        node = negations.Tree.AddNode(xls::TXLSSyntaxKind::skNegate, child);
    }
    negations.Tree.SetRoot(node);
    std::u16string text;
    ASSERT_EQ(xls::FormulaToText(negations, TXLSFormulaPlace{}, text), xls::xrOk);
    EXPECT_EQ(text, std::u16string(Depth, u'-') + u"7");

    xls::TXLSCompiledFormula sums;
    node = sums.Tree.AddNumber(0);
    // Each add takes the sum so far and a new digit, giving a left-deep chain. The text is "0"
    // followed by 100000 "+d" pairs, 200001 characters in all. i=99999 ends in +9 and i=100000 in
    // +0.
    for (int i = 1; i <= Depth / 2; ++i) {
        const std::int32_t children[] = {node, sums.Tree.AddNumber(i % 10)};
        node = sums.Tree.AddNode(xls::TXLSSyntaxKind::skAdd, children);
    }
    sums.Tree.SetRoot(node);
    ASSERT_EQ(xls::FormulaToText(sums, TXLSFormulaPlace{}, text), xls::xrOk);
    ASSERT_EQ(text.size(), std::size_t{Depth} + 1);
    EXPECT_EQ(text.substr(0, 8), u"0+1+2+3+");
    EXPECT_EQ(text.substr(text.size() - 4), u"+9+0");
}

TEST(FormulaPrint, RefusesTreesItCannotWriteTruly) {
    // The output is seeded so the check below shows that a refusal empties text rather than
    // leaving it unchanged.
    std::u16string text = u"stale";
    xls::TXLSCompiledFormula empty;
    EXPECT_EQ(xls::FormulaToText(empty, TXLSFormulaPlace{}, text), xls::xrFailed);
    EXPECT_TRUE(text.empty());

    // An operator with one operand would print as something else than the tree holds.
    xls::TXLSCompiledFormula lopsided;
    const std::int32_t one[] = {lopsided.Tree.AddNumber(1)};
    lopsided.Tree.SetRoot(lopsided.Tree.AddNode(xls::TXLSSyntaxKind::skAdd, one));
    text = u"stale";
    EXPECT_EQ(xls::FormulaToText(lopsided, TXLSFormulaPlace{}, text), xls::xrFailed);
    EXPECT_TRUE(text.empty());

    // A kind the library does not make, deep inside a function call.
    xls::TXLSCompiledFormula unknown;
    const std::int32_t inner[] = {unknown.Tree.AddNumber(1)};
    const std::int32_t odd[] = {unknown.Tree.AddNode(static_cast<xls::TXLSSyntaxKind>(4), inner)};
    // AddFunction takes the function number, the name and the children. 4 and SUM match the SUM
    // written out in the implied-sum cases.
    unknown.Tree.SetRoot(unknown.Tree.AddFunction(4, "SUM", odd));
    EXPECT_EQ(xls::FormulaToText(unknown, TXLSFormulaPlace{}, text), xls::xrFailed);
    EXPECT_TRUE(text.empty());
}

TEST(FormulaPrint, Pieces) {
    // Columns use bijective base 26: 25 is Z, 26 rolls to AA, 701 is ZZ and 702 is the first
    // three-letter name, AAA. Nothing stops at column 255.
    const std::pair<std::int32_t, const char16_t*> columns[] = {
        {0, u"A"},   {25, u"Z"},   {26, u"AA"},  {51, u"AZ"},
        {52, u"BA"}, {255, u"IV"}, {701, u"ZZ"}, {702, u"AAA"}};
    for (const auto& [col, letters] : columns) {
        EXPECT_EQ(xls::ColumnLetters(col), letters) << col;
    }

    // These names need quotes: empty names, names that could read as an A1 cell (A1, iv65536,
    // XFD1) or an R1C1 reference (R, c, RC, R1C1, r12, C3), names with a leading digit, and names
    // containing a space, hyphen, quote or non-letter symbol such as ½, × or a no-break space.
    // Letters beyond ASCII, underscore and period need none. ABCD1 (four column letters) and RC1x
    // also need none.
    const std::pair<const char16_t*, bool> names[] = {{u"Sheet1", false},
                                                      {u"Data_2020", false},
                                                      {u"Jan.Data", false},
                                                      {u"\u00C9t\u00E9", false},
                                                      {u"\u65E5\u672C", false},
                                                      {u"ABCD1", false},
                                                      {u"RC1x", false},
                                                      {u"", true},
                                                      {u"My sheet", true},
                                                      {u"a-b", true},
                                                      {u"It's", true},
                                                      {u"2020", true},
                                                      {u"1a", true},
                                                      {u"A1", true},
                                                      {u"iv65536", true},
                                                      {u"XFD1", true},
                                                      {u"R", true},
                                                      {u"c", true},
                                                      {u"RC", true},
                                                      {u"R1C1", true},
                                                      {u"r12", true},
                                                      {u"C3", true},
                                                      {u"Half\u00BD", true},
                                                      {u"a\u00D7b", true},
                                                      {u"no\u00A0break", true}};
    for (const auto& [name, quoted] : names) {
        EXPECT_EQ(xls::SheetNameNeedsQuotes(name), quoted) << xls::WideToUtf8(name);
    }
    // A plain name stays bare. Any other name is wrapped in quotes with each inner quote doubled,
    // so It's 'ok' gains three doubled quotes plus the outer pair.
    EXPECT_EQ(xls::QuotedSheetName(u"Sheet1"), u"Sheet1");
    EXPECT_EQ(xls::QuotedSheetName(u"It's 'ok'"), u"'It''s ''ok'''");
}

} // namespace
