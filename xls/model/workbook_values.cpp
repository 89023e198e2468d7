// Cell values: storing a value into a cell record, reading it back, the format questions of a
// cell (effective XF, dates) and the reader's direct road for storing cells.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/model/codepage.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

namespace xls {

int IXLSWorksheet::EffectiveXF(int row, int col, bool* own) const {
    if (const TXLSCellRef* cell = heap_.FindCell(row, col); cell != nullptr && cell->XF > 0) {
        if (own != nullptr) {
            *own = true;
        }
        return cell->XF;
    }
    if (own != nullptr) {
        *own = false;
    }
    const int colXF = columns_.ColumnXF(col);
    return colXF != 0 ? colXF : rows_.RowXF(row);
}

void IXLSWorksheet::SetCellXF(int row, int col, int xf) {
    if (TXLSCellRef* cell = heap_.ForceCell(row, col)) {
        SetXFOf(*cell, xf);
    }
}

void IXLSWorksheet::SetCellFormula(int row, int col, TXLSFormulaPtr formula) {
    TXLSCellRef* cell = heap_.ForceCell(row, col);
    if (cell == nullptr) {
        return;
    }
    ReleaseValue(*cell);
    cell->value_.FormulaSlot = heap_.AddFormula(std::move(formula));
    cell->SetKind(TXLSCellKind::ckFormula);
}

void IXLSWorksheet::SetDefaultRowHeight(double points) {
    rows_.SetDefaultHeight(points);
}

void IXLSWorksheet::SetDefaultColumnWidth(double chars) {
    columns_.SetDefaultWidth(chars);
}

// ---------------------------------------------------------------------------------------------

void IXLSWorksheet::ReleaseValue(TXLSCellRef& cell) {
    switch (cell.Kind()) {
    case TXLSCellKind::ckText:
        book_->StringTable().ReleaseString(cell.value_.SSTIndex);
        cell.value_.SSTIndex = -1;
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    case TXLSCellKind::ckFormula:
        heap_.FreeFormula(cell);
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    default:
        break;
    }
}

void IXLSWorksheet::ClearValue(TXLSCellRef& cell) {
    ReleaseValue(cell);
    cell.SetKind(TXLSCellKind::ckEmpty);
}

void IXLSWorksheet::StoreTextValue(TXLSCellRef& cell, std::u16string_view text) {
    cell.value_.SSTIndex = book_->StringTable().AddString(text);
    cell.SetKind(TXLSCellKind::ckText);
}

void IXLSWorksheet::VariantToCell(TXLSCellRef& cell, const TXLSValue& value) {
    if (cell.MergedAway()) {
        return;
    }
    ReleaseValue(cell);
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    case TXLSValueKind::vkNumber:
        cell.value_.Number = value.AsNumber();
        cell.SetKind(TXLSCellKind::ckNumber);
        break;
    case TXLSValueKind::vkInteger:
        cell.value_.Number = value.AsInteger();
        cell.SetKind(TXLSCellKind::ckNumber);
        break;
    case TXLSValueKind::vkDate:
        cell.value_.Number = value.AsDate();
        cell.SetKind(TXLSCellKind::ckDateTime);
        break;
    case TXLSValueKind::vkText:
        StoreTextOrFormula(cell, value.AsText());
        break;
    case TXLSValueKind::vkAnsiText:
        StoreTextOrFormula(cell, AnsiToWide(value.AsAnsiText()));
        break;
    case TXLSValueKind::vkBoolean:
    case TXLSValueKind::vkArray:
        // No cell kind holds these: the cell is left empty rather than keeping a stale number.
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    }
}

void IXLSWorksheet::StoreTextOrFormula(TXLSCellRef& cell, std::u16string_view text) {
    if (!text.empty() && text.front() == u'=') {
        // A formula text, when the formula-text compiler takes it; otherwise the whole text.
        if (TXLSFormulaPtr formula = book_->CompileFormulaText(*this, WideToAnsi(text.substr(1)))) {
            cell.value_.FormulaSlot = heap_.AddFormula(std::move(formula));
            cell.SetKind(TXLSCellKind::ckFormula);
            return;
        }
        StoreTextValue(cell, text);
    } else if (!text.empty() && text.front() == u'\'') {
        // The apostrophe keeps a text a text, even one that begins with "=".
        StoreTextValue(cell, text.substr(1));
    } else {
        StoreTextValue(cell, text);
    }
}

int IXLSWorksheet::CellToVariant(const TXLSCellRef& cell, TXLSValue& value) {
    if (cell.MergedAway()) {
        value = TXLSValue();
        return xrOk;
    }
    switch (cell.Kind()) {
    case TXLSCellKind::ckEmpty:
        value = TXLSValue();
        return xrOk;
    case TXLSCellKind::ckText:
        value = TXLSValue::Text(std::u16string(book_->StringTable().GetText(cell.value_.SSTIndex)));
        return xrOk;
    case TXLSCellKind::ckNumber:
        value = TXLSValue::Number(cell.value_.Number);
        return xrOk;
    case TXLSCellKind::ckDateTime:
        value = TXLSValue::Date(cell.value_.Number);
        return xrOk;
    case TXLSCellKind::ckFormula:
        if (TXLSCompiledFormula* formula = heap_.Formula(cell)) {
            return book_->EvaluateFormula(position_, *formula, value);
        }
        value = TXLSValue();
        return evBadItem;
    }
    return xrFailed;
}

TXLSValue IXLSWorksheet::CellValue(const TXLSCellRef& cell) {
    TXLSValue value;
    if (CellToVariant(cell, value) != xrOk) {
        return TXLSValue();
    }
    return value;
}

TXLSValue IXLSWorksheet::CellFormulaText(const TXLSCellRef& cell) {
    if (cell.MergedAway()) {
        return TXLSValue();
    }
    if (cell.Kind() == TXLSCellKind::ckFormula) {
        // There is no formula printer: a formula has no text to show.
        return TXLSValue();
    }
    TXLSValue value;
    (void)CellToVariant(cell, value);
    return value;
}

TXLSValue IXLSWorksheet::ReadValue(int row, int col) {
    const TXLSCellRef* cell = heap_.FindCell(row, col);
    return cell != nullptr ? ReadValue(*cell) : TXLSValue();
}

TXLSValue IXLSWorksheet::ReadValue(const TXLSCellRef& cell) {
    TXLSValue value;
    ReadValueInto(cell, value);
    return value;
}

void IXLSWorksheet::ReadValueIntoGeneral(const TXLSCellRef& cell, TXLSValue& value) {
    if (cell.MergedAway()) {
        value = TXLSValue();
        return;
    }
    // The stored kinds answer directly (what CellValue gives, built in place); a formula goes the
    // general way.
    switch (cell.Kind()) {
    case TXLSCellKind::ckEmpty:
        value = TXLSValue();
        return;
    case TXLSCellKind::ckText:
        value.AssignText(book_->StringTable().GetText(cell.value_.SSTIndex));
        return;
    case TXLSCellKind::ckDateTime:
        value.AssignDate(cell.value_.Number);
        return;
    case TXLSCellKind::ckNumber: {
        // A number shows as a date when the cell's effective format is a date format.
        const int xf = cell.XF > 0 ? cell.XF : EffectiveXF(cell.Row, cell.Col);
        if (book_->IsDateXF(xf)) {
            value.AssignDate(cell.value_.Number);
        } else {
            value.AssignNumber(cell.value_.Number);
        }
        return;
    }
    default:
        value = CellValue(cell);
        break;
    }
    // So does a formula's 64-bit float result; integer results stay integers.
    if (value.Kind() == TXLSValueKind::vkNumber) {
        const int xf = cell.XF > 0 ? cell.XF : EffectiveXF(cell.Row, cell.Col);
        if (book_->IsDateXF(xf)) {
            value = TXLSValue::Date(value.AsNumber());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The reader's direct road: the value setter of a one-cell range (store, then advance the
// recalculation generation), then SetCellXF, with one lookup and no range object.

void IXLSWorksheet::StoreValue(int row, int col, const TXLSValue& value, int xf) {
    if (TXLSCellRef* cell = heap_.ForceCellBeforeXF(row, col)) {
        VariantToCell(*cell, value);
        book_->AdvanceGeneration();
        SetXFOf(*cell, xf);
    }
}

void IXLSWorksheet::StoreNumberSlow(TXLSCellRef& cell, double number, int xf) {
    if (!cell.MergedAway()) {
        ReleaseValue(cell);
        cell.value_.Number = number;
        cell.SetKind(TXLSCellKind::ckNumber);
    }
    book_->AdvanceGeneration();
    SetXFOf(cell, xf);
}

int IXLSWorksheet::StoreSharedText(int row, int col, int textIndex, std::u16string_view text,
                                   int xf) {
    return StoreSharedText(row, col, textIndex, text, xf, TXLSStringTable::HashText(text));
}

int IXLSWorksheet::StoreSharedTextSlow(TXLSCellRef& cell, int textIndex, std::u16string_view text,
                                       int xf, std::uint32_t textHash) {
    int stored = 0;
    if (!cell.MergedAway()) {
        // Released first: this cell may have been the entry's last holder.
        ReleaseValue(cell);
        TXLSStringTable& table = book_->StringTable();
        // A released index may since have been handed to another text: the entry must still
        // hold this text.
        if (table.RetainIfHolds(textIndex, text)) {
            cell.value_.SSTIndex = textIndex;
        } else {
            cell.value_.SSTIndex = table.AddString(text, textHash);
        }
        cell.SetKind(TXLSCellKind::ckText);
        stored = cell.value_.SSTIndex;
    }
    book_->AdvanceGeneration();
    SetXFOf(cell, xf);
    return stored;
}

void IXLSWorksheet::StoreText(int row, int col, std::u16string_view text, int xf) {
    if (TXLSCellRef* cell = heap_.ForceCellBeforeXF(row, col)) {
        if (!cell->MergedAway()) {
            ReleaseValue(*cell);
            StoreTextValue(*cell, text);
        }
        book_->AdvanceGeneration();
        SetXFOf(*cell, xf);
    }
}

void IXLSWorksheet::StoreFormula(int row, int col, TXLSFormulaPtr formula, int xf) {
    if (TXLSCellRef* cell = heap_.ForceCellBeforeXF(row, col)) {
        if (formula != nullptr) {
            ReleaseValue(*cell);
            cell->value_.FormulaSlot = heap_.AddFormula(std::move(formula));
            cell->SetKind(TXLSCellKind::ckFormula);
        }
        SetXFOf(*cell, xf);
    }
}

void IXLSWorksheet::StoreBlank(int row, int col, int xf) {
    if (TXLSCellRef* cell = heap_.ForceCellBeforeXF(row, col)) {
        if (!cell->MergedAway()) {
            ClearValue(*cell);
        }
        book_->AdvanceGeneration();
        SetXFOf(*cell, xf);
    }
}

// ---------------------------------------------------------------------------------------------

int TXLSWorkbook::FetchCellValue(int sheetIndex, int row, int col, TXLSValue& value) {
    IXLSWorksheet* sheet = sheets_->SheetAt(sheetIndex);
    if (sheet == nullptr || row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return evNoCell;
    }
    const TXLSCellRef* cell = sheet->CellHeap().FindCell(row, col);
    if (cell == nullptr) {
        value = TXLSValue();
        return xrOk;
    }
    return sheet->CellToVariant(*cell, value);
}

} // namespace xls
