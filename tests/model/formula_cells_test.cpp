// Formula cells in the model: ownership of compiled formulas, the workbook's calculator and its
// cell lookup for evaluation.
#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <vector>

namespace xls {
namespace {

// A FORMULA-like record: the 16-bit token length at offset 0, then the tokens.
TXLSFormulaPtr Compile(TXLSWorkbook& book, std::vector<std::uint8_t> tokens) {
    std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(tokens.size()), 0};
    record.insert(record.end(), tokens.begin(), tokens.end());
    return book.EnsureCalculator()->CompileTokens(std::span<const std::uint8_t>(record), 0, 0x600);
}

const std::vector<std::uint8_t> OnePlusTwo = {0x1E, 1, 0, 0x1E, 2, 0, 0x03};
const std::vector<std::uint8_t> RefA1 = {0x24, 0, 0, 0, 0xC0}; // A1, relative

class FormulaCellTest : public ::testing::Test {
protected:
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    IXLSWorksheet* sheet = book->WorkSheets().Add();
    TXLSCellHeap& heap = sheet->CellHeap();
};

TEST_F(FormulaCellTest, CellsOwnTheirFormulas) {
    TXLSFormulaPtr formula = Compile(*book, OnePlusTwo);
    ASSERT_NE(formula, nullptr);
    TXLSCompiledFormula* raw = formula.get();
    sheet->StoreText(0, 0, u"was text", 0);
    sheet->SetCellFormula(0, 0, std::move(formula));
    const TXLSCellRef* cell = heap.FindCell(0, 0);
    EXPECT_EQ(cell->Kind(), TXLSCellKind::ckFormula);
    EXPECT_EQ(heap.Formula(*cell), raw);
    EXPECT_EQ(book->StringTable().UniqueCount(), 0); // the old text was given back

    // Each of these frees the formula (the sanitizer build reports a leak or a double free).
    sheet->SetCellFormula(1, 0, Compile(*book, OnePlusTwo));
    sheet->StoreNumber(1, 0, 5, 0);
    EXPECT_EQ(heap.Formula(*heap.FindCell(1, 0)), nullptr);
    sheet->SetCellFormula(2, 0, Compile(*book, OnePlusTwo));
    sheet->SetCellFormula(2, 0, Compile(*book, OnePlusTwo));
    sheet->SetCellFormula(3, 1, Compile(*book, OnePlusTwo));
    sheet->MergeArea(3, 0, 3, 1); // the formula cell is a non-master: emptied
    EXPECT_EQ(heap.FindCell(3, 1)->Kind(), TXLSCellKind::ckEmpty);
    sheet->SetCellFormula(4, 0, Compile(*book, OnePlusTwo)); // freed with the workbook
    // A freed slot is used again.
    sheet->SetCellFormula(5, 0, Compile(*book, OnePlusTwo));
    EXPECT_EQ(heap.FindCell(5, 0)->Kind(), TXLSCellKind::ckFormula);
}

TEST_F(FormulaCellTest, AFormulaThatCannotBeEvaluatedReadsNull) {
    // A1 = A1: a circular reference, which no evaluator can compute.
    sheet->SetCellFormula(0, 0, Compile(*book, RefA1));
    EXPECT_EQ(sheet->Cells()->Item(1, 1)->Value(), TXLSValue());
    TXLSValue value = TXLSValue::Number(1);
    EXPECT_NE(sheet->CellToVariant(*heap.FindCell(0, 0), value), xrOk);
    EXPECT_EQ(value, TXLSValue());
}

TEST_F(FormulaCellTest, FetchCellValueReadsCellsWithoutTheDateRule) {
    sheet->StoreNumber(0, 0, 40000, 0);
    sheet->StoreText(1, 0, u"t", 0);
    sheet->StoreValue(2, 0, TXLSValue::Date(2), 0);
    sheet->MergeArea(3, 0, 4, 0);
    sheet->StoreNumber(3, 0, 7, 0);
    struct Case {
        int sheetIndex, row, col;
        int code;
        TXLSValue value;
    };
    const Case cases[] = {
        {1, 0, 0, xrOk, TXLSValue::Number(40000)},
        {1, 1, 0, xrOk, TXLSValue::Text(u"t")},
        {1, 2, 0, xrOk, TXLSValue::Date(2)},
        {1, 3, 0, xrOk, TXLSValue::Number(7)},
        {1, 4, 0, xrOk, TXLSValue()}, // merged away
        {1, 9, 9, xrOk, TXLSValue()}, // no cell
        {0, 0, 0, evNoCell, TXLSValue::Boolean(true)},
        {2, 0, 0, evNoCell, TXLSValue::Boolean(true)},
        {1, 65536, 0, evNoCell, TXLSValue::Boolean(true)},
        {1, 0, -1, evNoCell, TXLSValue::Boolean(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sheetIndex << ":" << c.row << "," << c.col);
        TXLSValue value = TXLSValue::Boolean(true);
        EXPECT_EQ(book->FetchCellValue(c.sheetIndex, c.row, c.col, value), c.code);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(FormulaCellTest, TheCalculatorFollowsTheExternSheetTable) {
    TXLSCalculator* calculator = book->EnsureCalculator();
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(book->EnsureCalculator(), calculator);
    EXPECT_EQ(calculator->ExternSheets(), book->ExternSheet());
    book->ResetForReading();
    EXPECT_EQ(book->EnsureCalculator(), calculator);
    EXPECT_EQ(calculator->ExternSheets(), book->ExternSheet());
    // The table answers through the collection.
    book->WorkSheets().Add();
    book->WorkSheets().Add()->SetName(u"Two");
    EXPECT_EQ(book->ExternSheet()->AddByNames(-1, u"Two", u"Two"), 1);
    std::int32_t first = 0;
    std::int32_t last = 0;
    EXPECT_EQ(book->ExternSheet()->Resolve(1, first, last), 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 2);
}

} // namespace
} // namespace xls
