// Formula cells of a real workbook model, read the way the poll reads them (a range's Value):
// evaluation on demand, the cache and the recalculation generation, circular references, 3-D
// references through the workbook's extern-sheet table, faults, and a deep chain.
#include <gtest/gtest.h>

#include "calc_fixture.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsExtern.h"

namespace xls {
namespace {

using test::Num;
using test::Show;
using test::TTokens;

class WorkbookEval : public ::testing::Test {
protected:
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet* sheet = book->WorkSheets().Add();

    TXLSCompiledFormula* SetFormula(IXLSWorksheet& s, int row, int col, const TTokens& tokens) {
        const auto record = tokens.Record();
        TXLSFormulaPtr formula = book->EnsureCalculator()->CompileTokens(
            std::span<const std::uint8_t>(record), 0, 0x0600);
        EXPECT_NE(formula, nullptr);
        TXLSCompiledFormula* raw = formula.get();
        s.SetCellFormula(row, col, std::move(formula));
        return raw;
    }
    TXLSCompiledFormula* SetFormula(int row, int col, const TTokens& tokens) {
        return SetFormula(*sheet, row, col, tokens);
    }
    // 1-based, as the range interface counts.
    TXLSValue Value(IXLSWorksheet& s, int row, int col) {
        return s.Cells()->Item(row, col)->Value();
    }
    TXLSValue Value(int row, int col) { return Value(*sheet, row, col); }
};

TEST_F(WorkbookEval, FormulaCellsAreComputedOnDemandAndCached) {
    sheet->StoreNumber(0, 0, 10, 0);
    TXLSCompiledFormula* b1 = SetFormula(0, 1, TTokens().Ref(0, 0).Int(2).Mul()); // B1 = A1*2
    EXPECT_EQ(Value(1, 2), Num(20));
    const int generation = book->Generation();
    EXPECT_EQ(b1->Generation, generation);
    // Reading does not advance the generation: the cached value is served.
    b1->CachedValue = Num(-1);
    EXPECT_EQ(Value(1, 2), Num(-1));
    EXPECT_EQ(book->Generation(), generation);

    // A write through a range advances it: computed again.
    sheet->Cells()->Item(1, 1)->SetValue(Num(21));
    EXPECT_NE(book->Generation(), generation);
    EXPECT_EQ(Value(1, 2), Num(42));

    TXLSValue value;
    EXPECT_EQ(book->FetchCellValue(1, 0, 1, value), evOk);
    EXPECT_EQ(value, Num(42));
}

TEST_F(WorkbookEval, FailuresAndCircularReferencesReadNull) {
    SetFormula(0, 0, TTokens().Ref(0, 0).Int(1).Add()); // A1 = A1 + 1
    SetFormula(1, 0, TTokens().Ref(1, 1));              // A2 = B2
    SetFormula(1, 1, TTokens().Ref(1, 0));              // B2 = A2
    SetFormula(2, 0, TTokens().Int(1).Int(0).Div());    // A3 = 1/0
    SetFormula(3, 0, TTokens().Int(1).FnVar(1, 102));   // A4 = an uncomputed function
    struct Case {
        int row, col, code;
    };
    const Case cases[] = {{0, 0, evCircular},
                          {1, 0, evCircular},
                          {1, 1, evCircular},
                          {2, 0, evDivZero},
                          {3, 0, evUnsupported}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_TRUE(Value(c.row + 1, c.col + 1).IsNull());
        TXLSValue value = Num(1);
        EXPECT_EQ(book->FetchCellValue(1, c.row, c.col, value), c.code);
        EXPECT_TRUE(value.IsNull());
    }
}

TEST_F(WorkbookEval, ThreeDReferencesAndMergedCells) {
    IXLSWorksheet* second = book->WorkSheets().Add();
    IXLSWorksheet* third = book->WorkSheets().Add();
    second->StoreNumber(0, 0, 2, 0);
    third->StoreNumber(0, 0, 3, 0);
    third->StoreNumber(0, 1, 100, 0);
    third->MergeArea(0, 0, 0, 1); // B1 is merged away: it reads Null, also inside a SUM
    SetFormula(*third, 1, 0, TTokens().Int(5));
    const int index = book->ExternSheet()->AddSheetRange(-1, 2, 3);
    ASSERT_GT(index, 0);
    SetFormula(0, 0, TTokens().Area3D(index - 1, 0, 1, 0, 1).AttrSum());
    EXPECT_EQ(Value(1, 1), Num(10)) << Show(Value(1, 1));
}

TEST_F(WorkbookEval, FaultsReachTheReaderAndLeaveNothingBusy) {
    TXLSCompiledFormula* a2 = SetFormula(1, 0, TTokens().Ref(0, 0).Int(0).Lt()); // A1 blank
    TXLSCompiledFormula* a3 = SetFormula(2, 0, TTokens().Ref(1, 0).Int(1).Add());
    for (int round = 0; round < 2; ++round) {
        try {
            (void)Value(3, 1);
            ADD_FAILURE() << "no fault";
        } catch (const TXLSMathError& e) {
            EXPECT_STREQ(e.what(), "Invalid variant operation");
        }
        EXPECT_FALSE(a2->Busy);
        EXPECT_FALSE(a3->Busy);
    }
    sheet->StoreNumber(0, 0, -1, 0);
    EXPECT_EQ(Value(3, 1), Num(2)); // TRUE + 1
}

// The non-raising road (a dump of many formulas expects faults among them): the same fault, the
// same release of every formula on the way, no exception; the raising road still raises.
TEST_F(WorkbookEval, TryEvaluateAnswersFaultsWithoutRaising) {
    TXLSCompiledFormula* a2 = SetFormula(1, 0, TTokens().Ref(0, 0).Int(0).Lt()); // A1 blank
    TXLSCompiledFormula* a3 = SetFormula(2, 0, TTokens().Ref(1, 0).Int(1).Add());
    for (TXLSCompiledFormula* formula : {a3, a2, a3}) { // the fault remembered, then re-raised
        TXLSValue value = Num(7);
        TXLSMathFault fault = TXLSMathFault::mfNone;
        EXPECT_EQ(book->TryEvaluateFormula(1, *formula, value, fault), evMathFault);
        EXPECT_EQ(fault, TXLSMathFault::mfInvalidVariantOp);
        EXPECT_TRUE(value.IsNull());
        EXPECT_FALSE(a2->Busy);
        EXPECT_FALSE(a3->Busy);
        EXPECT_EQ(a3->CachedCode, evMathFault);
    }
    TXLSValue ignored;
    EXPECT_THROW((void)book->EvaluateFormula(1, *a3, ignored), TXLSMathError);

    sheet->StoreNumber(0, 0, -1, 0);
    TXLSValue value;
    TXLSMathFault fault = TXLSMathFault::mfFloatOverflow;
    EXPECT_EQ(book->TryEvaluateFormula(1, *a3, value, fault), evOk);
    EXPECT_EQ(fault, TXLSMathFault::mfNone);
    EXPECT_EQ(value, Num(2)); // TRUE + 1

    // The nesting bound is a fault too.
    book->EnsureCalculator()->SetNestingLimit(2);
    TXLSCompiledFormula* a4 = SetFormula(3, 0, TTokens().Ref(2, 0).Int(1).Add()); // A3 + 1
    sheet->StoreNumber(0, 0, -2, 0); // a new generation: nothing cached
    EXPECT_EQ(book->TryEvaluateFormula(1, *a4, value, fault), evMathFault);
    EXPECT_EQ(fault, TXLSMathFault::mfStackOverflow);
    EXPECT_FALSE(a2->Busy);
    EXPECT_FALSE(a3->Busy);
    EXPECT_FALSE(a4->Busy);
}

TEST_F(WorkbookEval, ChainOf65536FormulaCellsReadFromItsNearEnd) {
    constexpr int rows = 65536;
    for (int r = 0; r + 1 < rows; ++r) {
        SetFormula(r, 0, TTokens().Ref(r + 1, 0).Int(1).Add()); // A(r) = A(r+1) + 1
    }
    sheet->StoreNumber(rows - 1, 0, 1, 0);
    EXPECT_EQ(Value(1, 1), Num(rows));
    EXPECT_EQ(Value(2, 1), Num(rows - 1));
    // A sum over the whole column walks its 65,536 cells, all cached by now.
    SetFormula(0, 1, TTokens().Area(0, 65535, 0, 0).AttrSum());
    const double n = rows;
    EXPECT_EQ(Value(1, 2), Num(n * (n + 1) / 2));
}

} // namespace
} // namespace xls
