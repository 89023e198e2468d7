// How the calculator reads the workbook's cells: formula cells are handed over as their compiled
// formulas (the calculator evaluates them on its own work stack, so a long chain of formula cells
// does not recurse through the workbook), and reference walks step from one existing cell to the
// next instead of asking for every coordinate of a range.
#include "xls/model/workbook.h"

#include <memory>

#include "xls/formula/formula.h"

namespace xls {

namespace {

class TWorkbookCellSource final : public IXLSCellSource {
public:
    explicit TWorkbookCellSource(TXLSWorkbook& book) : FBook(book) {}

    bool HasSheet(std::int32_t sheetIndex) override {
        return FBook.WorkSheets().SheetAt(sheetIndex) != nullptr;
    }

    // FetchCellValue, except that a formula cell answers its formula instead of its value.
    int PeekCell(std::int32_t sheetIndex, std::int32_t row, std::int32_t col, TXLSValue& value,
                 TXLSCompiledFormula*& formula) override {
        formula = nullptr;
        IXLSWorksheet* sheet = FBook.WorkSheets().SheetAt(sheetIndex);
        if (sheet == nullptr || row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
            return evNoCell;
        }
        const TXLSCellRef* cell = sheet->CellHeap().FindCell(row, col);
        if (cell == nullptr) {
            value = TXLSValue();
            return evOk;
        }
        if (cell->Kind() == TXLSCellKind::ckFormula && !cell->MergedAway()) {
            formula = sheet->CellHeap().Formula(*cell);
            if (formula != nullptr) {
                return evOk;
            }
        }
        return sheet->CellToVariant(*cell, value);
    }

    bool NextCell(std::int32_t sheetIndex, std::int32_t lastRow, std::int32_t firstCol,
                  std::int32_t lastCol, std::int32_t& row, std::int32_t& col) override {
        IXLSWorksheet* sheet = FBook.WorkSheets().SheetAt(sheetIndex);
        if (sheet == nullptr) {
            return false;
        }
        TXLSCellHeap& heap = sheet->CellHeap();
        if (heap.RowCount() == 0) {
            return false;
        }
        // Rows outside the store's used rows hold no cells.
        if (row < heap.FirstRow()) {
            row = heap.FirstRow();
            col = firstCol;
        }
        const int last = lastRow < heap.LastRow() ? lastRow : heap.LastRow();
        for (; row <= last; ++row, col = firstCol) {
            if (col > lastCol) {
                continue;
            }
            // At most one row's cells (256) are visited per row; the first is the one wanted.
            int found = -1;
            heap.ForEachCellIn({row, col, row, lastCol}, [&](const TXLSCellRef& cell) {
                if (found < 0) {
                    found = cell.Col;
                }
            });
            if (found >= 0) {
                col = found;
                return true;
            }
        }
        return false;
    }

    std::int32_t Generation() override { return FBook.Generation(); }

private:
    TXLSWorkbook& FBook;
};

} // namespace

std::unique_ptr<IXLSCellSource> MakeWorkbookCellSource(TXLSWorkbook& book) {
    return std::make_unique<TWorkbookCellSource>(book);
}

} // namespace xls
