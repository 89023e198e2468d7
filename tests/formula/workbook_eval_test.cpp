// Formula cells of a real workbook model, read the way the poll reads them (a range's Value):
// evaluation on demand, the cache and the recalculation generation, circular references, 3-D
// references through the workbook's extern-sheet table, faults, and a deep chain.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// A range's TryValue against Value: two copies of one workbook, one read through each, in the same
// order. Every read answers the same (TryValue's fault where Value raises, the same value
// otherwise) and leaves every formula in the same state: what it remembers for the generation, the
// fault included, and no busy mark. A multi-cell read stops at its first fault in both.
TEST_F(WorkbookEval, TryValueAnswersWhatValueRaisesAndRemembersTheSame) {
    struct TBook {
        TXLSRef<TXLSWorkbook> Book = TXLSWorkbook::Create();
        IXLSWorksheet* Sheet = Book->WorkSheets().Add();
        std::vector<TXLSCompiledFormula*> Formulas;
    };
    // Column A; A1 stays blank.
    const TTokens formulas[] = {
        TTokens().Ref(0, 0).Int(0).Lt(),     // A2: blank < 0, a fault
        TTokens().Ref(1, 0).Int(1).Add(),    // A3: A2 + 1, A2's fault
        TTokens().Num(1e308).Int(10).Mul(),  // A4: overflow
        TTokens().Int(1).Neg().Fn(20),       // A5: SQRT(-1)
        TTokens().Int(1).Int(0).Div(),       // A6: 1/0, a code
        TTokens().Int(1).FnVar(1, 102),      // A7: an uncomputed function
        TTokens().Int(2).Int(3).Add(),       // A8: 5
        TTokens().Ref(3, 0).Ref(7, 0).Add(), // A9: A4 + A8, A4's fault
        TTokens().Int(0).Int(1).Neg().Pow(), // A10: 0^-1
        TTokens().Ref(7, 0).Int(1).Add(),    // A11: A8 + 1
    };
    const auto build = [&](TBook& b) {
        for (int i = 0; i < static_cast<int>(std::size(formulas)); ++i) {
            const auto record = formulas[i].Record();
            TXLSFormulaPtr formula = b.Book->EnsureCalculator()->CompileTokens(
                std::span<const std::uint8_t>(record), 0, 0x0600);
            ASSERT_NE(formula, nullptr);
            b.Formulas.push_back(formula.get());
            b.Sheet->SetCellFormula(i + 1, 0, std::move(formula));
        }
        b.Sheet->StoreNumber(11, 0, 4.5, 0); // A12
    };
    TBook raising;
    TBook plain;
    build(raising);
    build(plain);
    const auto state = [](const TBook& b) {
        std::string text;
        for (const TXLSCompiledFormula* f : b.Formulas) {
            text += std::to_string(f->Busy) + " " + std::to_string(f->Generation) + " " +
                    std::to_string(f->CachedCode) + " " +
                    std::to_string(static_cast<int>(f->CachedFault)) + " " + Show(f->CachedValue) +
                    "\n";
        }
        return text;
    };
    // One read of both copies; answers the plain read's outcome.
    const auto read = [&](int firstRow, int lastRow) {
        std::string raised = "no fault";
        TXLSValue value;
        try {
            value = raising.Sheet->Range(firstRow, 0, lastRow, 0)->Value();
        } catch (const TXLSMathError& e) {
            raised = e.what();
        }
        TXLSMathFault fault = TXLSMathFault::mfFloatOverflow; // overwritten
        const TXLSValue answered = plain.Sheet->Range(firstRow, 0, lastRow, 0)->TryValue(fault);
        EXPECT_EQ(raised, fault == TXLSMathFault::mfNone ? "no fault" : MathFaultMessage(fault));
        if (fault != TXLSMathFault::mfNone) {
            EXPECT_TRUE(answered.IsNull());
        } else {
            EXPECT_EQ(answered, value) << Show(answered) << " against " << Show(value);
        }
        EXPECT_EQ(state(plain), state(raising));
        return std::make_pair(fault, answered);
    };

    // A1:A12 at once: the fault of A2 ends it; A3 onwards are not evaluated.
    EXPECT_EQ(read(0, 11).first, TXLSMathFault::mfInvalidVariantOp);
    EXPECT_EQ(plain.Formulas[1]->Generation, 0);

    struct Case {
        int row;
        TXLSMathFault fault;
        TXLSValue value;
    };
    const Case cases[] = {
        {0, TXLSMathFault::mfNone, TXLSValue()},
        {1, TXLSMathFault::mfInvalidVariantOp, TXLSValue()},
        {2, TXLSMathFault::mfInvalidVariantOp, TXLSValue()},
        {3, TXLSMathFault::mfFloatOverflow, TXLSValue()},
        {4, TXLSMathFault::mfInvalidOperation, TXLSValue()},
        {5, TXLSMathFault::mfNone, TXLSValue()},
        {6, TXLSMathFault::mfNone, TXLSValue()},
        {7, TXLSMathFault::mfNone, Num(5)},
        {8, TXLSMathFault::mfFloatOverflow, TXLSValue()},
        {9, TXLSMathFault::mfDivisionByZero, TXLSValue()},
        {10, TXLSMathFault::mfNone, Num(6)},
        {11, TXLSMathFault::mfNone, Num(4.5)},
    };
    // Twice: the second round meets every result and fault remembered.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", row " << c.row);
            const auto [fault, value] = read(c.row, c.row);
            EXPECT_EQ(fault, c.fault);
            EXPECT_EQ(value, c.value) << Show(value);
        }
    }
    EXPECT_EQ(plain.Formulas[2]->CachedCode, evMathFault);
    EXPECT_EQ(plain.Formulas[4]->CachedCode, evDivZero); // A6

    // A range of cells without a fault reads as an array through both.
    const auto [fault, value] = read(6, 7);
    EXPECT_EQ(fault, TXLSMathFault::mfNone);
    EXPECT_EQ(value.Kind(), TXLSValueKind::vkArray);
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
