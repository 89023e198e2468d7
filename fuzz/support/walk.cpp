// Reading a whole workbook as the poll and xlsdump do (see walk.h).
#include "fuzz/support/walk.h"

#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

#include <array>
#include <vector>

namespace lumatick::fuzz {
namespace {

using namespace xls;

// A value read through a range; a floating-point fault of the evaluator is counted, not a finding.
void ReadValue(IXLSRange& cells, int row, int col, TWalkCounts& counts) {
    TXLSRef<IXLSRange> item = cells.Item(row, col);
    if (!item) {
        return;
    }
    try {
        (void)item->Value();
    } catch (const TXLSMathError&) {
        ++counts.Faults;
    }
}

void ReadSheet(TXLSWorkbook& book, IXLSWorksheet& sheet, TWalkCounts& counts) {
    struct TAt {
        int Row, Col;
        bool Formula;
    };
    std::vector<TAt> stored;
    sheet.CellHeap().ForEachCell([&stored](TXLSCellRef& cell) {
        stored.push_back({cell.Row, cell.Col, cell.Kind() == TXLSCellKind::ckFormula});
    });
    TXLSRef<IXLSRange> cells = sheet.Cells();
    for (int pass = 0; pass < 2; ++pass) { // the second pass reads cached formula results
        for (const TAt& at : stored) {
            ReadValue(*cells, at.Row + 1, at.Col + 1, counts);
        }
    }
    counts.Cells += stored.size();
    // The poll: A1, A2 (count), A3 (seconds), A4 onwards (messages).
    for (int row = 1; row <= 102; ++row) {
        ReadValue(*cells, row, 1, counts);
    }
    // xlsdump: every formula straight through the workbook's evaluator.
    for (const TAt& at : stored) {
        if (!at.Formula) {
            continue;
        }
        TXLSCellRef* cell = sheet.CellHeap().FindCell(at.Row, at.Col);
        TXLSCompiledFormula* formula = cell != nullptr ? sheet.CellHeap().Formula(*cell) : nullptr;
        if (formula == nullptr) {
            continue;
        }
        ++counts.Formulas;
        TXLSValue value;
        try {
            (void)book.EvaluateFormula(sheet.Position(), *formula, value);
        } catch (const TXLSMathError&) {
            ++counts.Faults;
        }
    }
    // A few multi-cell ranges (array values), including the sheet's last row and column.
    if (!stored.empty()) {
        const TAt& first = stored.front();
        const TAt& last = stored.back();
        for (const auto& [r1, c1, r2, c2] :
             {std::array<int, 4>{first.Row, first.Col, first.Row + 2, first.Col + 2},
              std::array<int, 4>{last.Row, 0, last.Row, 255},
              std::array<int, 4>{65530, 250, 65535, 255}}) {
            TXLSRef<IXLSRange> area = sheet.Range(r1, c1, r2, c2);
            try {
                (void)area->Value();
            } catch (const TXLSMathError&) {
                ++counts.Faults;
            }
        }
    }
}

} // namespace

TWalkCounts ReadWholeWorkbook(TXLSWorkbook& book) {
    TWalkCounts counts;
    TXLSRef<IXLSWorkSheets> sheets = book.Sheets();
    const int count = sheets->Count();
    for (int position = 1; position <= count; ++position) {
        if (IXLSWorksheet* sheet = sheets->SheetAt(position)) {
            ++counts.Sheets;
            ReadSheet(book, *sheet, counts);
        }
    }
    (void)book.ActiveSheet();
    return counts;
}

} // namespace lumatick::fuzz
