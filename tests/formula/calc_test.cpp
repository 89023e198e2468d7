// Formula evaluation over compiled token arrays: operators and their conversions, references
// (areas, 3-D, outside the sheet), walks over existing cells, caching, circular references,
// faults that leave no formula busy, and deep input.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "calc_fixture.h"
#include "xls/base/codepage.h"
#include "xls/formula/xlsvalueops.h"

namespace xls {
namespace {

using test::Ansi;
using test::Bool;
using test::Date;
using test::Int;
using test::Num;
using test::RunCases;
using test::Show;
using test::TCellSetup;
using test::TFakeBook;
using test::TTokens;
using test::Wide;

TEST(Evaluate, OperatorsConvertTheirOperands) {
    // Text operands are converted to numbers with surrounding spaces ignored, so " 12 " + 1 is 13;
    // blank counts as zero, and blank times blank stays Integer. Joining turns numbers into text,
    // so 1.5 and 2 give "1.52", and a wide operand gives a wide result. Adding to a date keeps the
    // Date kind, while the difference of two dates is a Number. Numbers turned into text use the
    // short exponent forms 1E15 and 1E-5. In the last case the division on the left fails first,
    // so the right operand's evValue is never reported.
    RunCases({
        {"text with spaces + 1",
         {{0, 0, Wide(u" 12 ")}},
         TTokens().Ref(0, 0).Int(1).Add(),
         evOk,
         Num(13)},
        {"non-numeric text + 1",
         {{0, 0, Wide(u"abc")}},
         TTokens().Ref(0, 0).Int(1).Add(),
         evValue,
         {}},
        {"blank + 1", {}, TTokens().Ref(0, 0).Int(1).Add(), evOk, Num(1)},
        {"blank * blank stays integer", {}, TTokens().Ref(0, 0).Ref(0, 1).Mul(), evOk, Int(0)},
        {"numbers joined as texts",
         {{0, 0, Num(1.5)}, {0, 1, Num(2)}},
         TTokens().Ref(0, 0).Ref(0, 1).Concat(),
         evOk,
         Ansi("1.52")},
        {"wide text joined",
         {{0, 0, Wide(u"\u20AC")}},
         TTokens().Ref(0, 0).Str("x").Concat(),
         evOk,
         Wide(u"\u20ACx")},
        {"date + 1 is a date",
         {{0, 0, Date(45000.25)}},
         TTokens().Ref(0, 0).Int(1).Add(),
         evOk,
         Date(45001.25)},
        {"date joined by its day number",
         {{0, 0, Date(45000.25)}},
         TTokens().Ref(0, 0).Str("x").Concat(),
         evOk,
         Ansi("45000.25x")},
        {"date - date",
         {{0, 0, Date(45010)}, {0, 1, Date(45000)}},
         TTokens().Ref(0, 0).Ref(0, 1).Sub(),
         evOk,
         Num(10)},
        {"2 ^ -1", {}, TTokens().Int(2).Int(1).Neg().Pow(), evOk, Num(0.5)},
        {"1 / 0", {}, TTokens().Int(1).Int(0).Div(), evDivZero, {}},
        {"0 / 0", {}, TTokens().Int(0).Int(0).Div(), evDivZero, {}},
        {"1 / blank", {}, TTokens().Int(1).Ref(0, 0).Div(), evDivZero, {}},
        {"1E15 as text", {}, TTokens().Num(1e15).Str("").Concat(), evOk, Ansi("1E15")},
        {"0.00001 as text", {}, TTokens().Num(0.00001).Str("").Concat(), evOk, Ansi("1E-5")},
        {"negation keeps an integer", {}, TTokens().Int(7).Int(3).Fn(39).Neg(), evOk, Int(-1)},
        {"percent gives a double", {}, TTokens().Int(50).Percent(), evOk, Num(0.5)},
        {"unary plus converts a text", {}, TTokens().Str("5").Plus(), evOk, Num(5)},
        {"parentheses keep the value", {}, TTokens().Str("a").Paren(), evOk, Ansi("a")},
        {"a Boolean joined", {}, TTokens().Fn(34).Str("x").Concat(), evOk, Ansi("TRUEx")},
        {"a comparison in arithmetic", {}, TTokens().Int(1).Int(2).Lt().Int(1).Add(), evOk, Num(2)},
        {"text constant + number fails", {}, TTokens().Str("abc").Int(1).Add(), evValue, {}},
        {"failure of the left operand comes first",
         {},
         TTokens().Int(1).Int(0).Div().Str("x").Int(1).Add().Add(),
         evDivZero,
         {}},
    });
}

TEST(Evaluate, ComparisonsConvertTheRightSideToTheLeftClass) {
    // Order matters: a blank on the left and 0 on the right compare unequal, while 0 = blank is
    // TRUE. A text cell holding 10 equals the number 10 on either side, but one holding 10.0 does
    // not when it is on the left, since the number is then compared as the text 10. Text
    // comparison here puts "a" after "B", and TRUE equals the text "true".
    RunCases({
        {"blank = 0", {}, TTokens().Ref(0, 0).Int(0).Eq(), evOk, Bool(false)},
        {"blank <> 0", {}, TTokens().Ref(0, 0).Int(0).Ne(), evOk, Bool(true)},
        {"0 < blank", {}, TTokens().Int(0).Ref(0, 0).Lt(), evOk, Bool(false)},
        {"0 = blank", {}, TTokens().Int(0).Ref(0, 0).Eq(), evOk, Bool(true)},
        {"blank = text", {}, TTokens().Ref(0, 0).Str("abc").Eq(), evValue, {}},
        {"text 10 = 10", {{0, 0, Wide(u"10")}}, TTokens().Ref(0, 0).Int(10).Eq(), evOk, Bool(true)},
        {"text 10.0 = 10",
         {{0, 0, Wide(u"10.0")}},
         TTokens().Ref(0, 0).Int(10).Eq(),
         evOk,
         Bool(false)},
        {"10 = text 10", {{0, 0, Wide(u"10")}}, TTokens().Int(10).Ref(0, 0).Eq(), evOk, Bool(true)},
        {"a < B", {}, TTokens().Str("a").Str("B").Lt(), evOk, Bool(false)},
        {"abc < abd", {}, TTokens().Str("abc").Str("abd").Lt(), evOk, Bool(true)},
        {"TRUE = text true", {}, TTokens().Fn(34).Str("true").Eq(), evOk, Bool(true)},
        {"FALSE < 1", {}, TTokens().Fn(35).Int(1).Lt(), evOk, Bool(true)},
        {"date >= number", {{0, 0, Date(2)}}, TTokens().Ref(0, 0).Int(2).Ge(), evOk, Bool(true)},
        {"2 > 1", {}, TTokens().Int(2).Int(1).Gt(), evOk, Bool(true)},
        {"2 <= 1", {}, TTokens().Int(2).Int(1).Le(), evOk, Bool(false)},
    });
}

TEST(Evaluate, UsesTheLocaleSeparatorForNumberTexts) {
    // The decimal separator is a setting that outlives this test, so it is saved first and put
    // back at the end for later tests. With a comma, 1.5 joined with 2 reads "1,52" and the text
    // "2,5" converts to 2.5.
    const char16_t saved = DecimalSeparator();
    SetDecimalSeparator(u',');
    TFakeBook book;
    book.Set(1, 0, 0, Num(1.5));
    book.Set(1, 0, 1, Num(2));
    book.Set(1, 0, 2, Wide(u"2,5"));
    TXLSValue v;
    EXPECT_EQ(book.Eval(TTokens().Ref(0, 0).Ref(0, 1).Concat(), v), evOk);
    EXPECT_EQ(v, Ansi("1,52"));
    EXPECT_EQ(book.Eval(TTokens().Ref(0, 2).Int(1).Add(), v), evOk);
    EXPECT_EQ(v, Num(3.5));
    SetDecimalSeparator(saved);
}

// Passes only if Eval throws TXLSMathError with exactly this message; a normal return records a
// failure, and any other exception reaches the test framework.
void ExpectFault(TFakeBook& book, const TTokens& tokens, const char* message) {
    TXLSValue v;
    try {
        (void)book.Eval(tokens, v);
        ADD_FAILURE() << "no fault, expected " << message;
    } catch (const TXLSMathError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(Evaluate, FaultsReachTheCaller) {
    TFakeBook book;
    // An ordering comparison with a blank left side throws instead of returning a code, unlike =
    // and <> above, which give FALSE and TRUE.
    ExpectFault(book, TTokens().Ref(0, 0).Int(0).Lt(), "Invalid variant operation");
    ExpectFault(book, TTokens().Ref(0, 0).Int(0).Ge(), "Invalid variant operation");
    // (-8) to the power 1/3 has no real result; 0 to the power -1 divides by zero; 1e308 times 10
    // exceeds the largest double.
    ExpectFault(book, TTokens().Int(8).Neg().Int(1).Int(3).Div().Pow(),
                "Invalid floating point operation");
    ExpectFault(book, TTokens().Int(0).Int(1).Neg().Pow(), "Floating point division by zero");
    ExpectFault(book, TTokens().Num(1e308).Int(10).Mul(), "Floating point overflow");
}

TEST(Evaluate, MalformedTreesGiveBadItem) {
    TFakeBook book;
    TXLSValue v;
    // A null item gives evBadItem.
    EXPECT_EQ(book.Calc->EvaluateItem(1, nullptr, TXLSWantedKind::wkAsIs, v), evBadItem);

    TXLSCompiledFormula unknown;
    // A root whose syntax kind the calculator has no case for also gives evBadItem.
    unknown.Tree.SetRoot(unknown.Tree.AddNode(static_cast<TXLSSyntaxKind>(4), {}));
    EXPECT_EQ(book.Calc->Evaluate(1, unknown, book.Generation, v), evBadItem);

    // An addition with one operand: the missing child is a bad item.
    TXLSCompiledFormula lonely;
    const std::int32_t one = lonely.Tree.AddNumber(1);
    lonely.Tree.SetRoot(lonely.Tree.AddNode(TXLSSyntaxKind::skAdd, std::vector<std::int32_t>{one}));
    EXPECT_EQ(book.Calc->Evaluate(1, lonely, book.Generation, v), evBadItem);
    // The failed evaluation clears Busy on its way out.
    EXPECT_FALSE(lonely.Busy);
    EXPECT_EQ(lonely.CachedCode, evBadItem); // remembered for the generation, like any failure
    EXPECT_TRUE(lonely.CachedValue.IsNull());
}

// ---------------------------------------------------------------------------------------------
// References

TEST(References, AreaOperandsSumTheirNumbers) {
    // An area inside arithmetic adds only its numeric cells: the text "5" and the blank are
    // skipped, giving 1 + 2 = 3. With no numbers, texts and dates alike, the area yields Null,
    // which then counts as zero. A reversed area, rows 5 to 2, visits no cell. A lone area
    // followed by the SUM attribute, or a lone value-class area, is summed too: 1 + 2 + 4 = 7 and
    // 1 + 2 = 3.
    RunCases({
        {"numbers, a text and a blank",
         {{0, 0, Num(1)}, {1, 0, Wide(u"5")}, {2, 0, Num(2)}},
         TTokens().VArea(0, 3, 0, 0).Int(0).Add(),
         evOk,
         Num(3)},
        {"texts only give Null, then 0",
         {{0, 0, Wide(u"1")}, {1, 0, Wide(u"x")}},
         TTokens().VArea(0, 1, 0, 0).Int(0).Add(),
         evOk,
         Num(0)},
        {"dates only give Null",
         {{0, 0, Date(5)}, {1, 0, Date(6)}},
         TTokens().VArea(0, 1, 0, 0).Int(1).Mul(),
         evOk,
         Num(0)},
        {"a lone area root is summed",
         {{0, 0, Num(1)}, {0, 1, Num(2)}, {1, 1, Num(4)}},
         TTokens().Area(0, 1, 0, 1).AttrSum(),
         evOk,
         Num(7)},
        {"a lone value-class area stays a reference",
         {{0, 0, Num(1)}, {0, 1, Num(2)}},
         TTokens().VArea(0, 0, 0, 1),
         evOk,
         Num(3)},
        {"a lone area of texts reads Null",
         {{0, 0, Wide(u"a")}},
         TTokens().VArea(0, 1, 0, 0),
         evOk,
         TXLSValue()},
        {"a reversed area visits nothing",
         {{3, 0, Num(1)}},
         TTokens().VArea(5, 2, 0, 0).Int(0).Add(),
         evOk,
         Num(0)},
        {"a text cell keeps its kind", {{0, 0, Wide(u"x")}}, TTokens().Ref(0, 0), evOk, Wide(u"x")},
    });
}

TEST(References, ThreeDReferencesVisitEverySheet) {
    // AddSheetRange returns a positive index on success, while tokens carry the 0-based one, hence
    // the - 1. Sheets 2 and 3, rows 0 and 1 of column A, hold 10, 20, 100 and the text "7", so the
    // sum is 130.
    TFakeBook book(3);
    book.Set(1, 0, 0, Num(1));
    book.Set(2, 0, 0, Num(10));
    book.Set(2, 1, 0, Num(20));
    book.Set(3, 0, 0, Num(100));
    book.Set(3, 1, 0, Wide(u"7"));
    const int sheets23 = book.Extern.AddSheetRange(-1, 2, 3);
    const int sheet3 = book.Extern.AddSheetRange(-1, 3, 3);
    ASSERT_GT(sheets23, 0);
    ASSERT_GT(sheet3, 0);
    TXLSValue v;
    EXPECT_EQ(book.Eval(TTokens().Area3D(sheets23 - 1, 0, 1, 0, 0).AttrSum(), v), evOk);
    EXPECT_EQ(v, Num(130));
    EXPECT_EQ(book.Eval(TTokens().Area3D(sheets23 - 1, 0, 1, 0, 0).FnVar(1, 0), v), evOk);
    EXPECT_EQ(v, Int(3));
    // One cell on two sheets is several cells: summed.
    EXPECT_EQ(book.Eval(TTokens().Ref3D(sheets23 - 1, 0, 0).Int(0).Add(), v), evOk);
    EXPECT_EQ(v, Num(110));
    // A 3-D reference to one cell on one sheet reads that cell itself, its text kind included.
    EXPECT_EQ(book.Eval(TTokens().Ref3D(sheet3 - 1, 1, 0), v), evOk);
    EXPECT_EQ(v, Wide(u"7"));
    // Formulas on sheet 3 are evaluated on sheet 3: A2 there reads sheet 3's A1.
    book.SetFormula(3, 2, 0, TTokens().Ref(0, 0).Int(1).Add());
    EXPECT_EQ(book.Eval(TTokens().Ref3D(sheet3 - 1, 2, 0), v), evOk);
    EXPECT_EQ(v, Num(101));

    // An index the table cannot resolve (a sheet deleted since) fails with -1.
    auto formula = book.Compile(TTokens().Ref3D(sheet3 - 1, 0, 0));
    ASSERT_NE(formula, nullptr);
    // Patches the compiled root's extern index to one the table does not hold.
    formula->Tree.MutableItem(formula->Tree.RootIndex())->Range.ExternIndex = 99;
    EXPECT_EQ(book.Calc->Evaluate(1, *formula, book.Generation, v), evNoCell);
}

TEST(References, OutsideTheSheetGiveNoCell) {
    TFakeBook book;
    // The last row holds a value, so the moved area below shows that a part still on the sheet
    // does not make the area succeed.
    book.Set(1, 65535, 0, Num(1));
    TXLSValue v;
    // A relocation copy may move references off the sheet.
    auto a1 = book.Compile(TTokens().Ref(0, 0));
    // Moving A1 up a row gives row -1 and left a column gives column -1; moving it 65536 rows down
    // or 256 columns right passes the last row and column of the sheet.
    auto above = a1->CopyWithOffset(-1, 0);
    EXPECT_EQ(book.Calc->Evaluate(1, *above, book.Generation, v), evNoCell);
    auto left = a1->CopyWithOffset(0, -1);
    EXPECT_EQ(book.Calc->Evaluate(1, *left, book.Generation, v), evNoCell);
    auto below = a1->CopyWithOffset(65536, 0);
    EXPECT_EQ(book.Calc->Evaluate(1, *below, book.Generation, v), evNoCell);
    auto right = a1->CopyWithOffset(0, 256);
    EXPECT_EQ(book.Calc->Evaluate(1, *right, book.Generation, v), evNoCell);
    // Rows 65534-65535 moved down by one cover 65535 and 65536: the walk reaches row 65536 and
    // fails with evNoCell, although row 65535 holds a number.
    auto sumBelow =
        book.Compile(TTokens().Area(65534, 65535, 0, 0).AttrSum())->CopyWithOffset(1, 0);
    EXPECT_EQ(book.Calc->Evaluate(1, *sumBelow, book.Generation, v), evNoCell);
}

// Walks visit existing cells only, yet fail exactly where a cell-by-cell walk would: at the
// first failing formula cell or out-of-sheet coordinate in sheet, row, column order.
TEST(References, WalksVisitExistingCellsInOrder) {
    TFakeBook book;
    book.Set(1, 0, 0, Num(1));
    book.Set(1, 40000, 100, Num(2));
    book.Set(1, 65535, 255, Num(4));
    TXLSValue v;
    book.ClearPeeks();
    // A SUM over the whole sheet, 65536 by 256 cells, peeks only the three existing cells, 1 + 2 +
    // 4 = 7, because the walk uses NextCell to skip to them.
    EXPECT_EQ(book.Eval(TTokens().Area(0, 65535, 0, 255).AttrSum(), v), evOk);
    EXPECT_EQ(v, Num(7));
    EXPECT_EQ(book.TotalPeeks(), 3);

    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, TTokens>> formulas;
        TTokens tokens;
        int code;
    };
    // Formulas used as failing cells: na yields evUnsupported and div0 yields evDivZero when read.
    const TTokens na = TTokens().Fn(10);
    const TTokens div0 = TTokens().Int(1).Int(0).Div();
    // Traces: in the first case B1 comes before A2 in row order, so B1's code wins; in the second
    // A1 comes before B1. Moving columns 100-255 right by one gives 101-256: in the third case the
    // first row's cell at column 200 fails before column 256 is reached, while in the fourth the
    // failing cell is on the second row, after the first row's column 256. In the last, rows
    // 65535-65536 reach the failing cell on row 65535 before the row past the sheet.
    const Case cases[] = {
        {"first failure in row order",
         {{0, 1, na}, {1, 0, div0}},
         TTokens().Area(0, 1, 0, 1).AttrSum(),
         evUnsupported},
        {"first failure in column order",
         {{0, 0, div0}, {0, 1, na}},
         TTokens().Area(0, 1, 0, 1).AttrSum(),
         evDivZero},
        {"columns past the sheet fail after the first row",
         {{0, 200, na}},
         TTokens().Area(0, 1, 100, 255),
         evUnsupported},
        {"a failing cell in row 2 comes after column 256 of row 1",
         {{1, 200, na}},
         TTokens().Area(0, 1, 100, 255),
         evNoCell},
        {"rows past the sheet fail after the last row",
         {{65535, 5, na}},
         TTokens().Area(65534, 65535, 0, 9),
         evUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeBook b;
        for (const auto& [row, col, tokens] : c.formulas) {
            b.SetFormula(1, row, col, tokens);
        }
        // The tokens are copied before the SUM attribute is appended, so the table's arrays are
        // left as written.
        auto formula = b.Compile(TTokens(c.tokens).AttrSum());
        ASSERT_NE(formula, nullptr);
        // The out-of-sheet cases move the area one column right or one row down.
        const bool cols = std::string(c.name).find("column 256") != std::string::npos ||
                          std::string(c.name).find("columns past") != std::string::npos;
        const bool rows = std::string(c.name).find("rows past") != std::string::npos;
        auto moved = formula->CopyWithOffset(rows ? 1 : 0, cols ? 1 : 0);
        EXPECT_EQ(b.Calc->Evaluate(1, *moved, b.Generation, v), c.code);
    }
}

TEST(References, ForEachCellFeedsAStep) {
    TFakeBook book;
    book.Set(1, 0, 0, Num(1));
    book.Set(1, 1, 0, Wide(u"tRUE"));
    book.Set(1, 2, 0, Num(0));
    auto area = book.Compile(TTokens().VArea(0, 2, 0, 0));
    const TXLSSyntaxItem& item = *area->Root();
    TXLSValue acc;
    TXLSValue counter;
    // Over A1:A3, holding 1, the text "tRUE" and 0, the step kind and the numeric id decide what
    // each cell adds to acc; an id the walk does not handle gives evUnsupported. acc is cleared
    // before each walk, while counter carries over.
    EXPECT_EQ(book.Calc->ForEachCell(1, item, TXLSStepKind::stAggregate, 7, acc, counter), evOk);
    EXPECT_EQ(acc, Num(1));
    acc = TXLSValue();
    EXPECT_EQ(book.Calc->ForEachCell(1, item, TXLSStepKind::stLogical, 37, acc, counter), evOk);
    EXPECT_EQ(acc, Bool(true));
    acc = TXLSValue();
    EXPECT_EQ(book.Calc->ForEachCell(1, item, TXLSStepKind::stLogical, 36, acc, counter), evOk);
    EXPECT_EQ(acc, Bool(false));
    EXPECT_EQ(book.Calc->ForEachCell(1, item, TXLSStepKind::stAggregate, 99, acc, counter),
              evUnsupported);
    TXLSValue value;
    // ReadReference on the same three-cell area gives Num(1) here.
    EXPECT_EQ(book.Calc->ReadReference(1, item, value), evOk);
    EXPECT_EQ(value, Num(1));
}

TEST(References, FetchCellCallbackAloneStillEvaluates) {
    // Without a cell source every cell, missing ones too, goes through the callback.
    int fetches = 0;
    // The calculator gets no extern table and only this callback; the 2-by-3 area makes 6 calls,
    // row 0 yielding 1, 2 and 3 and row 1 blanks, summed to 6.
    TXLSCalculator calc(
        nullptr, [&](std::int32_t sheet, std::int32_t row, std::int32_t col, TXLSValue& value) {
            ++fetches;
            if (sheet != 1 || row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
                return evNoCell;
            }
            value = row == 0 ? Num(col + 1.0) : TXLSValue();
            return evOk;
        });
    const auto record = TTokens().Area(0, 1, 0, 2).AttrSum().Record();
    auto formula = calc.CompileTokens(std::span<const std::uint8_t>(record), 0, 0x0600);
    ASSERT_NE(formula, nullptr);
    TXLSValue v;
    EXPECT_EQ(calc.Evaluate(1, *formula, 1, v), evOk);
    EXPECT_EQ(v, Num(6));
    EXPECT_EQ(fetches, 6);
    // A different generation makes the formula compute again, now on sheet 2, where the callback
    // answers evNoCell.
    EXPECT_EQ(calc.Evaluate(2, *formula, 2, v), evNoCell);
}

// ---------------------------------------------------------------------------------------------
// Caching and circular references

TEST(Caching, AFormulaIsComputedOncePerGeneration) {
    // C1 = B1+B1 reads B1 twice; A1 being peeked once shows that B1 was computed once and served
    // from its cache the second time, although each use still peeks B1, hence 2. Reading C1 again
    // and B1 directly goes through Read, which calls Evaluate without PeekCell and hits the cached
    // values, so no count changes.
    TFakeBook book;
    book.Set(1, 0, 0, Num(10));
    book.SetFormula(1, 0, 1, TTokens().Ref(0, 0).Int(2).Mul());    // B1 = A1*2
    book.SetFormula(1, 0, 2, TTokens().Ref(0, 1).Ref(0, 1).Add()); // C1 = B1+B1
    TXLSValue v;
    book.ClearPeeks();
    EXPECT_EQ(book.Read(1, 0, 2, v), evOk);
    EXPECT_EQ(v, Num(40));
    EXPECT_EQ(book.Peeks(1, 0, 0), 1); // B1 computed once, its second use cached
    EXPECT_EQ(book.Read(1, 0, 2, v), evOk);
    EXPECT_EQ(book.Read(1, 0, 1, v), evOk);
    EXPECT_EQ(v, Num(20));
    EXPECT_EQ(book.Peeks(1, 0, 0), 1);
    EXPECT_EQ(book.Peeks(1, 0, 1), 2);

    // A write advances the generation: everything is computed again, once.
    book.Set(1, 0, 0, Num(1));
    EXPECT_EQ(book.Read(1, 0, 2, v), evOk);
    EXPECT_EQ(v, Num(4));
    EXPECT_EQ(book.Peeks(1, 0, 0), 2);
}

// A failure is remembered for the generation as a value is: the next read gives the same code
// without computing again, and a write makes the formula compute afresh.
TEST(Caching, FailuresAreRememberedForTheGeneration) {
    TFakeBook book;
    book.Set(1, 0, 0, Wide(u"abc"));
    // A1 holds text, so B1 = A1 + 1 fails with evValue, and the caller gets Null in place of the 3
    // set beforehand.
    TXLSCompiledFormula* b1 = book.SetFormula(1, 0, 1, TTokens().Ref(0, 0).Int(1).Add());
    TXLSValue v = Num(3);
    book.ClearPeeks();
    EXPECT_EQ(book.Read(1, 0, 1, v), evValue);
    EXPECT_TRUE(v.IsNull());
    // The failure is stamped with the current generation, as a value would be.
    EXPECT_EQ(b1->Generation, book.Generation);
    EXPECT_EQ(b1->CachedCode, evValue);
    EXPECT_TRUE(b1->CachedValue.IsNull());
    v = Num(3);
    EXPECT_EQ(book.Read(1, 0, 1, v), evValue);
    EXPECT_TRUE(v.IsNull());
    // The second read was answered from the cache, so A1 was peeked only once.
    EXPECT_EQ(book.Peeks(1, 0, 0), 1);
    // A formula reading a failing cell fails with its code (storing it is a write: B1 computes
    // once more).
    book.SetFormula(1, 0, 2, TTokens().Ref(0, 1).Str("x").Concat());
    EXPECT_EQ(book.Read(1, 0, 2, v), evValue);
    EXPECT_EQ(book.Read(1, 0, 2, v), evValue);
    EXPECT_EQ(book.Peeks(1, 0, 0), 2);

    // With A1 = 2, B1 is 3 and C1 joins it with x.
    book.Set(1, 0, 0, Num(2));
    EXPECT_EQ(book.Read(1, 0, 2, v), evOk);
    EXPECT_EQ(v, Ansi("3x"));
    EXPECT_EQ(book.Peeks(1, 0, 0), 3);
}

TEST(Caching, GenerationZeroNeverHitsTheCache) {
    TFakeBook book;
    TXLSCompiledFormula* a1 = book.SetFormula(1, 0, 0, TTokens().Int(5));
    TXLSValue v;
    // Evaluating at generation 0 still computes the value; the stamp stays 0, so a later call at
    // generation 0 gets nothing from the cache.
    EXPECT_EQ(book.Calc->Evaluate(1, *a1, 0, v), evOk);
    EXPECT_EQ(v, Num(5));
    EXPECT_EQ(a1->Generation, 0);
}

TEST(Circular, SelfAndMutualReferencesReadNull) {
    TFakeBook book;
    // A1 reads itself, B1 and C1 read each other, and A3 sums A1:A4, which contains A3.
    TXLSCompiledFormula* a1 = book.SetFormula(1, 0, 0, TTokens().Ref(0, 0).Int(1).Add());
    TXLSCompiledFormula* b1 = book.SetFormula(1, 0, 1, TTokens().Ref(0, 2));
    TXLSCompiledFormula* c1 = book.SetFormula(1, 0, 2, TTokens().Ref(0, 1).Int(1).Add());
    TXLSCompiledFormula* a3 = book.SetFormula(1, 2, 0, TTokens().Area(0, 3, 0, 0).AttrSum());
    TXLSValue v = Num(1);
    // The second round reads what the first remembered; the third, after a write elsewhere,
    // finds every cycle anew.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            book.Set(1, 5, 5, Num(1));
        }
        // Every formula in a cycle returns evCircular with Null, and is left stamped with that
        // code and not Busy.
        EXPECT_EQ(book.Read(1, 0, 0, v), evCircular);
        EXPECT_TRUE(v.IsNull());
        EXPECT_EQ(book.Read(1, 0, 1, v), evCircular);
        EXPECT_EQ(book.Read(1, 0, 2, v), evCircular);
        EXPECT_EQ(book.Read(1, 2, 0, v), evCircular); // a SUM over a range holding itself
        for (TXLSCompiledFormula* f : {a1, b1, c1, a3}) {
            EXPECT_FALSE(f->Busy);
            EXPECT_EQ(f->Generation, book.Generation);
            EXPECT_EQ(f->CachedCode, evCircular);
        }
    }
    // A busy formula answers -101 and leaves the value untouched.
    a1->Busy = true;
    v = Num(42);
    EXPECT_EQ(book.Calc->Evaluate(1, *a1, book.Generation, v), evCircular);
    EXPECT_EQ(v, Num(42));
}

// ---------------------------------------------------------------------------------------------
// Faults leave no formula busy

TEST(Faults, ClearBusyAsTheEvaluationUnwinds) {
    TFakeBook book;
    // C1 = B1 + 1, B1 = (A1 < 0) with A1 blank: an ordering comparison with a Null left side.
    TXLSCompiledFormula* b1 = book.SetFormula(1, 0, 1, TTokens().Ref(0, 0).Int(0).Lt());
    TXLSCompiledFormula* c1 = book.SetFormula(1, 0, 2, TTokens().Ref(0, 1).Int(1).Add());
    // D1 sums B1:C1, so it reaches the fault through both cells.
    TXLSCompiledFormula* d1 = book.SetFormula(1, 0, 3, TTokens().Area(0, 0, 1, 2).AttrSum());
    TXLSValue v;
    // Faults again, never -101: the second round raises the remembered fault without computing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        book.ClearPeeks();
        // In round 0, C1 computes B1, which peeks A1 once and throws; D1 and B1 then meet B1's
        // remembered fault. Each formula stores evMathFault together with the fault kind in
        // CachedFault.
        EXPECT_THROW((void)book.Read(1, 0, 2, v), TXLSMathError);
        EXPECT_THROW((void)book.Read(1, 0, 3, v), TXLSMathError);
        EXPECT_THROW((void)book.Read(1, 0, 1, v), TXLSMathError);
        EXPECT_EQ(book.Peeks(1, 0, 0), round == 0 ? 1 : 0);
        for (TXLSCompiledFormula* f : {b1, c1, d1}) {
            EXPECT_FALSE(f->Busy);
            EXPECT_EQ(f->CachedCode, evMathFault);
            EXPECT_EQ(f->CachedFault, TXLSMathFault::mfInvalidVariantOp);
        }
    }
    // A1 = 5: 5 < 0 is FALSE, and C1 = FALSE + 1 = 1.
    book.Set(1, 0, 0, Num(5));
    EXPECT_EQ(book.Read(1, 0, 2, v), evOk);
    EXPECT_EQ(v, Num(1)); // FALSE + 1
}

TEST(Faults, FunctionFaultsThroughReferencesToo) {
    TFakeBook book;
    book.Set(1, 0, 0, Num(-1));
    // SQRT(-1) throws inside B1 while C1 is evaluating it; both must be left not Busy, and once A1
    // is 16, C1 = 4 * 2 = 8.
    TXLSCompiledFormula* b1 = book.SetFormula(1, 0, 1, TTokens().Ref(0, 0).Fn(20)); // SQRT
    TXLSCompiledFormula* c1 = book.SetFormula(1, 0, 2, TTokens().Ref(0, 1).Int(2).Mul());
    TXLSValue v;
    try {
        (void)book.Read(1, 0, 2, v);
        ADD_FAILURE() << "no fault";
    } catch (const TXLSMathError& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    EXPECT_FALSE(b1->Busy);
    EXPECT_FALSE(c1->Busy);
    book.Set(1, 0, 0, Num(16));
    EXPECT_EQ(book.Read(1, 0, 2, v), evOk);
    EXPECT_EQ(v, Num(8));
}

// ---------------------------------------------------------------------------------------------
// Deep input

TEST(Deep, ChainOf65536FormulaCells) {
    TFakeBook book;
    // 65535 formula cells, each A(r) = A(r+1) + 1, end at row 65535 holding 1, so the read of A1
    // runs through the whole chain and gives 65536.
    constexpr int rows = 65536;
    std::vector<TXLSCompiledFormula*> chain;
    for (int r = 0; r + 1 < rows; ++r) { // A(r) = A(r+1) + 1
        chain.push_back(book.SetFormula(1, r, 0, TTokens().Ref(r + 1, 0).Int(1).Add()));
    }
    book.Set(1, rows - 1, 0, Num(1));
    TXLSValue v;
    EXPECT_EQ(book.Read(1, 0, 0, v), evOk);
    EXPECT_EQ(v, Num(rows));
    // Every cell on the way is cached now.
    EXPECT_EQ(chain[1]->Generation, book.Generation);
    EXPECT_EQ(chain[1]->CachedValue, Num(rows - 1));
    // Row 100 is 100 cells down the chain: 65536 - 100 = 65436, already cached by the first read.
    EXPECT_EQ(book.Read(1, 100, 0, v), evOk);
    EXPECT_EQ(v, Num(rows - 100));

    // The same depth through ranges: B(r) = SUM(B(r+1):B(r+1)) + 1.
    for (int r = 0; r + 1 < rows; ++r) {
        book.SetFormula(1, r, 1, TTokens().Area(r + 1, r + 1, 1, 1).FnVar(1, 4).Int(1).Add());
    }
    // Column B's last row is blank, so its SUM is 0 and the row above it is 1; each row further up
    // adds one, giving B1 = 65535, that is rows - 1.
    EXPECT_EQ(book.Read(1, 0, 1, v), evOk);
    EXPECT_EQ(v, Num(rows - 1));
}

TEST(Deep, TokenArraysNesting20000Operators) {
    TFakeBook book;
    TXLSValue v;
    TTokens negations = TTokens().Int(3);
    TTokens parens = TTokens().Int(3);
    // 20000 negations is an even count, so 3 comes back unchanged; parentheses keep the value.
    for (int i = 0; i < 20000; ++i) {
        negations.Neg();
        parens.Paren();
    }
    EXPECT_EQ(book.Eval(negations, v), evOk);
    EXPECT_EQ(v, Num(3));
    EXPECT_EQ(book.Eval(parens, v), evOk);
    EXPECT_EQ(v, Num(3));
    // Left-nested additions, as deep as a 16-bit token length allows.
    TTokens sums = TTokens().Int(1);
    // Each Int(1).Add() adds four bytes to the three of the first Int: 3 + 16000 * 4 = 64003, just
    // under the 65535 a 16-bit length holds; the result counts 16001 ones.
    for (int i = 0; i < 16000; ++i) {
        sums.Int(1).Add();
    }
    EXPECT_EQ(book.Eval(sums, v), evOk);
    EXPECT_EQ(v, Num(16001));
}

TEST(Deep, NestingBeyondTheLimitIsACleanStackOverflow) {
    TFakeBook book;
    std::vector<TXLSCompiledFormula*> chain;
    chain.reserve(200);
    for (int r = 0; r < 200; ++r) {
        chain.push_back(book.SetFormula(1, r, 0, TTokens().Ref(r + 1, 0).Int(1).Add()));
    }
    // The 200-cell chain nests deeper than 100, so the read throws a stack-overflow fault instead
    // of running on.
    book.Calc->SetNestingLimit(100);
    TXLSValue v;
    try {
        (void)book.Read(1, 0, 0, v);
        ADD_FAILURE() << "no fault";
    } catch (const TXLSMathError& e) {
        EXPECT_EQ(e.Fault(), TXLSMathFault::mfStackOverflow);
        EXPECT_STREQ(e.what(), "Stack overflow");
    }
    // Every formula entered by the deep read must have had Busy cleared as the fault unwound.
    for (TXLSCompiledFormula* f : chain) {
        ASSERT_FALSE(f->Busy);
    }
    // With a limit of 1000 the chain fits: A201 is blank, so A200 is 1 and A1 is 200.
    book.Calc->SetNestingLimit(1000);
    EXPECT_EQ(book.Read(1, 0, 0, v), evOk);
    EXPECT_EQ(v, Num(200));
}

} // namespace
} // namespace xls
