// Bounded evaluation work on formula shapes whose cost once grew far faster than the file: texts
// that double at every row, a ring of formulas each reading the next, a running total whose top
// row fails, a chain under a fault. Each workbook is opened and read whole in a watched child
// process; the test asserts the cost budget for the file's size and counts the evaluator's steps,
// which must stay linear in the formulas (every formula evaluated at most once per generation).
#include "fuzz/support/walk.h"
#include "tests/hardening/formula_records.h"
#include "tests/hardening/read_cost.h"
#include "tests/support/biffbuilder.h"
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace xls {
namespace {

using lumatick::test::MakeWorkbookStream;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;

using namespace lumatick::test::formula_records;

// More BIFF8 tokens.
std::string TNum(double v) {
    TBytes b;
    b.U8(0x1F);
    const auto bits = std::bit_cast<std::uint64_t>(v);
    b.U32(static_cast<std::uint32_t>(bits)).U32(static_cast<std::uint32_t>(bits >> 32));
    return b.Data();
}
std::string TStr(const std::string& text) { // an 8-bit string constant
    return TBytes().U8(0x17).U8(static_cast<unsigned>(text.size())).U8(0).Raw(text).Data();
}
const std::string Add = "\x03";
const std::string Power = "\x07";
const std::string Concat = "\x08";
const std::string Negate = "\x13";

constexpr int ChainLength = 4000;

struct TShape {
    const char* Name;
    std::function<std::string()> Build; // the BIFF stream
    // What the read must give, checked in the child after the whole walk; "" when it holds.
    std::function<std::string(TXLSWorkbook&)> Check;
    std::uint64_t StepBound; // the evaluator's steps for reading everything, at most
};

void PrintTo(const TShape& shape, std::ostream* out) {
    *out << shape.Name;
}

TXLSValue ValueAt(TXLSWorkbook& book, int row, int col) {
    return book.WorkSheets().SheetAt(1)->Cells()->Item(row, col)->Value();
}

// A1 = "ab", A(r) = A(r-1) & A(r-1): A(r) has 2^r characters until the cell's 32,767-character
// limit fails the concatenation (row 15 on); without the limit row 40 would need terabytes.
std::string DoublingTexts() {
    TBiffBuilder s;
    s.Record(0x0006, FormulaBody(0, 0, TStr("ab")));
    for (int row = 1; row < 40; ++row) {
        s.Record(0x0006, FormulaBody(row, 0, TRef(row - 1, 0) + TRef(row - 1, 0) + Concat));
    }
    return MakeWorkbookStream(0x0600, {"Texts"}, {s.Stream()});
}

std::string CheckDoublingTexts(TXLSWorkbook& book) {
    const TXLSValue longest = ValueAt(book, 14, 1);
    if (longest.Kind() != TXLSValueKind::vkAnsiText || longest.AsAnsiText().size() != 16384) {
        return "A14 is not a text of 16,384 characters";
    }
    for (const int row : {15, 16, 40}) {
        if (!ValueAt(book, row, 1).IsNull()) {
            return "A" + std::to_string(row) + " is not Null";
        }
    }
    return "";
}

// A(i) = A(i+1) + 1 and the last row reads the first: a ring, every cell a circular reference.
std::string Ring() {
    TBiffBuilder s;
    for (int row = 0; row < ChainLength; ++row) {
        const int next = row + 1 == ChainLength ? 0 : row + 1;
        s.Record(0x0006, FormulaBody(row, 0, TRef(next, 0) + TInt(1) + Add));
    }
    return MakeWorkbookStream(0x0600, {"Ring"}, {s.Stream()});
}

// A running total whose top row calls a function that is not computed (ISERROR): every row
// fails with -100.
std::string FailingRunningTotal() {
    TBiffBuilder s;
    for (int row = 0; row < ChainLength; ++row) {
        s.Number(row, 0, 15, 1.0);
    }
    const std::string isError = TBytes().U8(0x41).U16(3).Data();
    s.Record(0x0006, FormulaBody(0, 1, TInt(1) + isError));
    for (int row = 1; row < ChainLength; ++row) {
        s.Record(0x0006, FormulaBody(row, 1, TRef(row - 1, 1) + TRef(row, 0) + Add));
    }
    return MakeWorkbookStream(0x0600, {"Total"}, {s.Stream()});
}

// The same chain under a floating-point fault: B1 = (-8)^0.5.
std::string FaultingChain() {
    TBiffBuilder s;
    s.Record(0x0006, FormulaBody(0, 1, TInt(8) + Negate + TNum(0.5) + Power));
    for (int row = 1; row < ChainLength; ++row) {
        s.Record(0x0006, FormulaBody(row, 1, TRef(row - 1, 1) + TInt(1) + Add));
    }
    return MakeWorkbookStream(0x0600, {"Fault"}, {s.Stream()});
}

std::string CheckAllNull(TXLSWorkbook& book, int col) {
    for (const int row : {1, 2, ChainLength / 2, ChainLength}) {
        if (!ValueAt(book, row, col).IsNull()) {
            return "row " + std::to_string(row) + " is not Null";
        }
    }
    return "";
}

std::string CheckFaultRaisedAgain(TXLSWorkbook& book) {
    try {
        (void)ValueAt(book, ChainLength, 2);
    } catch (const TXLSMathError& e) {
        return e.Fault() == TXLSMathFault::mfInvalidOperation ? "" : "another fault";
    }
    return "no fault at the chain's end";
}

// A formula costs a handful of steps (its frame, each operator, reference and constant); the walk
// reads each cell a few times (values, the poll's cells, the dump's evaluation).
constexpr std::uint64_t StepsPerFormula = 64;

const TShape kShapes[] = {
    {"DoublingTexts", DoublingTexts, CheckDoublingTexts, 40 * StepsPerFormula},
    {"RingOf4000Formulas", Ring, [](TXLSWorkbook& book) { return CheckAllNull(book, 1); },
     ChainLength* StepsPerFormula},
    {"RunningTotalUnderAnUncomputedFunction", FailingRunningTotal,
     [](TXLSWorkbook& book) { return CheckAllNull(book, 2); }, ChainLength* StepsPerFormula},
    {"ChainUnderAFault", FaultingChain, CheckFaultRaisedAgain, ChainLength* StepsPerFormula},
};

class FormulaCostTest : public ::testing::TestWithParam<TShape> {};

TEST_P(FormulaCostTest, ReadWholeWithinBudgetAndLinearSteps) {
    const TShape& shape = GetParam();
    const std::string file = lumatick::test::MakeCompoundFile({{"Workbook", shape.Build()}});
    costtest::ExpectReadWithinBudget(file, std::string("formula-") + shape.Name + ".xls",
                                     shape.Check, shape.StepBound);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FormulaCostTest, ::testing::ValuesIn(kShapes),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
} // namespace xls
