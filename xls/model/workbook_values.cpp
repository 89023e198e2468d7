// Cell values: storing a value into a cell record, reading it back, the format questions of a
// cell (effective XF, dates) and the reader's direct road for storing cells.
#include "xls/model/workbook.h"

#include "xls/base/codepage.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

namespace xls {

// Looks in three places in turn: the cell's own XF when it is above 0, else the column's XF when
// it is not 0, else the row's. For example, a cell with XF 0 in a column with XF 0 and a row with
// XF 17 answers 17 with *own false. `own` is set only when it is given.
int IXLSWorksheet::EffectiveXF(int row, int col, bool* own) const {
    if (const TXLSCellRef* cell = FHeap.FindCell(row, col); cell != nullptr && cell->XF > 0) {
        if (own != nullptr) {
            *own = true;
        }
        return cell->XF;
    }
    if (own != nullptr) {
        *own = false;
    }
    const int colXF = FColumns.ColumnXF(col);
    return colXF != 0 ? colXF : FRows.RowXF(row);
}

void IXLSWorksheet::SetCellXF(int row, int col, int xf) {
    // ForceCell may answer none, and then nothing is stored. SetXFOf moves the usage count from
    // the old format to the new one, so the XF list's counts stay right.
    if (TXLSCellRef* cell = FHeap.ForceCell(row, col)) {
        SetXFOf(*cell, xf);
    }
}

void IXLSWorksheet::SetCellFormula(int row, int col, TXLSFormulaPtr formula) {
    if (TXLSCellRef* cell = FHeap.ForceCell(row, col)) {
        // The old text reference or formula is given back before the new formula takes the value
        // slot. There is no merged-cell guard here, unlike ReplaceValue.
        ReleaseValue(*cell);
        WriteFormula(*cell, std::move(formula));
    }
}

void IXLSWorksheet::SetDefaultRowHeight(double points) {
    FRows.SetDefaultHeight(points);
}

void IXLSWorksheet::SetDefaultColumnWidth(double chars) {
    FColumns.SetDefaultWidth(chars);
}

// ---------------------------------------------------------------------------------------------

void IXLSWorksheet::ReleaseHeldValue(TXLSCellRef& cell) {
    switch (cell.Kind()) {
    case TXLSCellKind::ckText:
        // The cell's reference to the string-table entry is given back. The index -1 then marks
        // that the cell holds no entry.
        FBook->StringTable().ReleaseString(cell.FValue.SSTIndex);
        cell.FValue.SSTIndex = -1;
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    case TXLSCellKind::ckFormula:
        // The formula slot is freed in the heap, so the cell no longer names a compiled formula.
        FHeap.FreeFormula(cell);
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    default:
        break;
    }
}

void IXLSWorksheet::ClearValue(TXLSCellRef& cell) {
    // ReleaseValue empties only text and formula cells. Setting the kind here also empties number
    // and date cells.
    ReleaseValue(cell);
    cell.SetKind(TXLSCellKind::ckEmpty);
}

// The answer is dropped: a merged-away cell silently keeps what it holds.
void IXLSWorksheet::VariantToCell(TXLSCellRef& cell, const TXLSValue& value) {
    (void)ReplaceValue(cell, [&](TXLSCellRef& c) { WriteValue(c, value); });
}

void IXLSWorksheet::WriteValue(TXLSCellRef& cell, const TXLSValue& value) {
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    case TXLSValueKind::vkNumber:
        cell.FValue.Number = value.AsNumber();
        cell.SetKind(TXLSCellKind::ckNumber);
        break;
    case TXLSValueKind::vkInteger:
        // An integer is stored as a plain number. Reading it back gives a number value, not an
        // integer.
        cell.FValue.Number = value.AsInteger();
        cell.SetKind(TXLSCellKind::ckNumber);
        break;
    case TXLSValueKind::vkDate:
        cell.FValue.Number = value.AsDate();
        cell.SetKind(TXLSCellKind::ckDateTime);
        break;
    case TXLSValueKind::vkText:
        WriteTextOrFormula(cell, value.AsText());
        break;
    case TXLSValueKind::vkAnsiText:
        // The ANSI text is widened first, so both text kinds take the same formula-or-text route.
        WriteTextOrFormula(cell, AnsiToWide(value.AsAnsiText()));
        break;
    case TXLSValueKind::vkBoolean:
    case TXLSValueKind::vkArray:
        // No cell kind holds these: the cell is left empty rather than keeping a stale number.
        cell.SetKind(TXLSCellKind::ckEmpty);
        break;
    }
}

void IXLSWorksheet::WriteFormula(TXLSCellRef& cell, TXLSFormulaPtr formula) {
    cell.FValue.FormulaSlot = FHeap.AddFormula(std::move(formula));
    cell.SetKind(TXLSCellKind::ckFormula);
}

void IXLSWorksheet::WriteText(TXLSCellRef& cell, std::u16string_view text) {
    cell.FValue.SSTIndex = FBook->StringTable().AddString(text);
    cell.SetKind(TXLSCellKind::ckText);
}

void IXLSWorksheet::WriteTextOrFormula(TXLSCellRef& cell, std::u16string_view text) {
    // Only the first code unit decides, and an empty text is stored as an empty text. For example,
    // "=1+2" is compiled as "1+2", converted to ANSI.
    if (!text.empty() && text.front() == u'=') {
        // A formula text, when the formula-text compiler takes it; otherwise the whole text.
        if (TXLSFormulaPtr formula = FBook->CompileFormulaText(*this, WideToAnsi(text.substr(1)))) {
            WriteFormula(cell, std::move(formula));
            return;
        }
        // The compiler refused the text, so the whole text, "=" included, is stored as a text.
        WriteText(cell, text);
    } else if (!text.empty() && text.front() == u'\'') {
        // The apostrophe keeps a text a text, even one that begins with "=".
        WriteText(cell, text.substr(1));
    } else {
        WriteText(cell, text);
    }
}

int IXLSWorksheet::CellToVariant(const TXLSCellRef& cell, TXLSValue& value) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    const int code = CellToVariant(cell, value, fault);
    // A fault noted during the evaluation is raised here, after the value and the code are set.
    RaiseNotedFault(fault);
    return code;
}

int IXLSWorksheet::CellToVariant(const TXLSCellRef& cell, TXLSValue& value, TXLSMathFault& fault) {
    // A merged-away cell reads as Null whatever kind it still holds.
    if (cell.MergedAway()) {
        value = TXLSValue();
        return xrOk;
    }
    switch (cell.Kind()) {
    case TXLSCellKind::ckEmpty:
        value = TXLSValue();
        return xrOk;
    case TXLSCellKind::ckText:
        value = TXLSValue::Text(std::u16string(FBook->StringTable().GetText(cell.FValue.SSTIndex)));
        return xrOk;
    case TXLSCellKind::ckNumber:
        value = TXLSValue::Number(cell.FValue.Number);
        return xrOk;
    case TXLSCellKind::ckDateTime:
        value = TXLSValue::Date(cell.FValue.Number);
        return xrOk;
    case TXLSCellKind::ckFormula:
        // A formula cell with no compiled formula in the heap reads as Null and answers evBadItem.
        if (TXLSCompiledFormula* formula = FHeap.Formula(cell)) {
            TXLSMathFault met = TXLSMathFault::mfNone;
            const int code = FBook->TryEvaluateFormula(FPosition, *formula, value, met);
            // Only the first fault reaches `fault`, so a caller reading many cells keeps the
            // earliest one.
            NoteMathFault(fault, met);
            return code;
        }
        value = TXLSValue();
        return evBadItem;
    }
    // Kinds the switch does not list answer xrFailed and leave `value` as it was.
    return xrFailed;
}

TXLSValue IXLSWorksheet::CellValue(const TXLSCellRef& cell) {
    TXLSValue value;
    // Any code other than xrOk gives Null, even when the evaluation had already written part of a
    // value.
    if (CellToVariant(cell, value) != xrOk) {
        return {};
    }
    return value;
}

TXLSValue IXLSWorksheet::CellFormulaText(const TXLSCellRef& cell) {
    if (cell.MergedAway()) {
        return {};
    }
    if (cell.Kind() == TXLSCellKind::ckFormula) {
        // There is no formula printer: a formula has no text to show.
        return {};
    }
    TXLSValue value;
    (void)CellToVariant(cell, value);
    return value;
}

TXLSValue IXLSWorksheet::ReadValue(int row, int col) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    TXLSValue value = ReadValue(row, col, fault);
    RaiseNotedFault(fault);
    return value;
}

TXLSValue IXLSWorksheet::ReadValue(int row, int col, TXLSMathFault& fault) {
    TXLSValue value;
    // A missing cell leaves `value` Null and `fault` untouched.
    if (const TXLSCellRef* cell = FHeap.FindCell(row, col)) {
        ReadValueInto(*cell, value, fault);
    }
    return value;
}

TXLSValue IXLSWorksheet::ReadValue(const TXLSCellRef& cell) {
    TXLSValue value;
    ReadValueInto(cell, value);
    return value;
}

void IXLSWorksheet::ReadValueIntoGeneral(const TXLSCellRef& cell, TXLSValue& value) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    ReadValueIntoGeneral(cell, value, fault);
    RaiseNotedFault(fault);
}

void IXLSWorksheet::ReadValueIntoGeneral(const TXLSCellRef& cell, TXLSValue& value,
                                         TXLSMathFault& fault) {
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
        value.AssignText(FBook->StringTable().GetText(cell.FValue.SSTIndex));
        return;
    case TXLSCellKind::ckDateTime:
        value.AssignDate(cell.FValue.Number);
        return;
    case TXLSCellKind::ckNumber: {
        // A number shows as a date when the cell's effective format is a date format.
        const int xf = cell.XF > 0 ? cell.XF : EffectiveXF(cell.Row, cell.Col);
        if (FBook->IsDateXF(xf)) {
            value.AssignDate(cell.FValue.Number);
        } else {
            value.AssignNumber(cell.FValue.Number);
        }
        return;
    }
    default:
        // This is the formula road. A failed or faulting evaluation reads as Null, and the fault,
        // if any, goes to `fault`.
        if (CellToVariant(cell, value, fault) != xrOk) {
            value = TXLSValue();
        }
        break;
    }
    // So does a formula's 64-bit float result; integer results stay integers.
    if (value.Kind() == TXLSValueKind::vkNumber) {
        // The same effective format as for a stored number. A formula result of 45000.0 under a
        // date format becomes a date value.
        const int xf = cell.XF > 0 ? cell.XF : EffectiveXF(cell.Row, cell.Col);
        if (FBook->IsDateXF(xf)) {
            value = TXLSValue::Date(value.AsNumber());
        }
    }
}

TXLSDisplay IXLSWorksheet::CellDisplay(int row, int col) {
    const TXLSCellRef* cell = FHeap.FindCell(row, col);
    // A missing cell shows nothing: an empty display.
    return cell != nullptr ? CellDisplay(*cell) : TXLSDisplay();
}

TXLSDisplay IXLSWorksheet::CellDisplay(const TXLSCellRef& cell) {
    if (cell.MergedAway()) {
        return {};
    }
    TXLSValue value;
    if (cell.Kind() == TXLSCellKind::ckFormula) {
        // The evaluation that does not raise: a cell shows a fault as an error text.
        TXLSCompiledFormula* formula = FHeap.Formula(cell);
        TXLSMathFault fault{};
        // A formula cell with no compiled formula shows the text for evBadItem.
        const int code = formula != nullptr
                             ? FBook->TryEvaluateFormula(FPosition, *formula, value, fault)
                             : evBadItem;
        if (code != evOk) {
            // The display carries -1 as its second field for an error text, so no format section
            // colour comes with it.
            return {std::u16string(ErrorText(code)), -1};
        }
    } else {
        // Stored values go through the same read as ranges, so a number under a date format is
        // shown as a date.
        ReadValueInto(cell, value);
    }
    return DisplayOf(cell, value);
}

TXLSDisplay IXLSWorksheet::DisplayOf(const TXLSCellRef& cell, const TXLSValue& value) {
    // The same format choice as EffectiveXF, skipping the lookup when the cell has its own XF. The
    // format code of that XF is formatted in the workbook's date system.
    const int xf = cell.XF > 0 ? cell.XF : EffectiveXF(cell.Row, cell.Col);
    return FBook->NumberFormat(FBook->DisplayFormatCode(xf)).Format(value, FBook->DateSystem());
}

// ---------------------------------------------------------------------------------------------
// The reader's direct road: the value setter of a one-cell range (store, then advance the
// recalculation generation), then SetCellXF, with one lookup and no range object. Numbers and
// shared texts, most of the cells, are stored inline (worksheet_inline.h).

void IXLSWorksheet::StoreValue(int row, int col, const TXLSValue& value, int xf) {
    // ForceCellBeforeXF may answer none, and then nothing is stored. Through StoreInto, a
    // merged-away cell keeps its value but still takes the format, and the generation still
    // advances.
    if (TXLSCellRef* cell = FHeap.ForceCellBeforeXF(row, col)) {
        StoreInto(*cell, xf, [&](TXLSCellRef& c) { WriteValue(c, value); });
    }
}

int IXLSWorksheet::StoreSharedText(int row, int col, int textIndex, std::u16string_view text,
                                   int xf) {
    // The hash is worked out here, then the inline overload tries to reuse textIndex.
    return StoreSharedText(row, col, textIndex, text, xf, TXLSStringTable::HashText(text));
}

void IXLSWorksheet::StoreText(int row, int col, std::u16string_view text, int xf) {
    // No "=" or apostrophe handling here. "=A1" is stored as the text "=A1", not compiled.
    if (TXLSCellRef* cell = FHeap.ForceCellBeforeXF(row, col)) {
        StoreInto(*cell, xf, [&](TXLSCellRef& c) { WriteText(c, text); });
    }
}

void IXLSWorksheet::StoreBlank(int row, int col, int xf) {
    if (TXLSCellRef* cell = FHeap.ForceCellBeforeXF(row, col)) {
        // A blank still takes its XF, so a formatted empty cell keeps its format.
        StoreInto(*cell, xf, [](TXLSCellRef& c) { c.SetKind(TXLSCellKind::ckEmpty); });
    }
}

void IXLSWorksheet::StoreFormula(int row, int col, TXLSFormulaPtr formula, int xf) {
    // As SetCellFormula and SetCellXF: a formula goes in even over a cell merged away, and the
    // generation stays.
    if (TXLSCellRef* cell = FHeap.ForceCellBeforeXF(row, col)) {
        // With no formula, the old value stays and only the format changes.
        if (formula != nullptr) {
            ReleaseValue(*cell);
            WriteFormula(*cell, std::move(formula));
        }
        SetXFOf(*cell, xf);
    }
}

// ---------------------------------------------------------------------------------------------

int TXLSWorkbook::FetchCellValue(int sheetIndex, int row, int col, TXLSValue& value) {
    IXLSWorksheet* sheet = FSheets->SheetAt(sheetIndex);
    // sheetIndex is the 1-based position SheetAt takes. A missing sheet or coordinates outside
    // 0..XLSMaxRow and 0..XLSMaxCol answer evNoCell.
    if (sheet == nullptr || row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return evNoCell;
    }
    const TXLSCellRef* cell = sheet->CellHeap().FindCell(row, col);
    // A cell never stored reads as Null with success, unlike a missing sheet.
    if (cell == nullptr) {
        value = TXLSValue();
        return xrOk;
    }
    // This is the raising CellToVariant: a formula fault is thrown as TXLSMathError rather than
    // returned as a code.
    return sheet->CellToVariant(*cell, value);
}

} // namespace xls
