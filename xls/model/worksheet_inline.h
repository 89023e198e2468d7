// The worksheet's inline roads: storing a number or a shared text, and reading a value. The
// reader stores and xlsdump reads most cells through them. They need the whole workbook, so
// workbook.h includes this file after it.
#pragma once

#include "xls/model/workbook.h"

namespace xls {

template <class F> inline void IXLSWorksheet::StoreInto(TXLSCellRef& cell, int xf, F&& write) {
    (void)ReplaceValue(cell, write);
    FBook->AdvanceGeneration();
    SetXFOf(cell, xf);
}

// Inline, as the reader stores most cells of a sheet through it.
inline void IXLSWorksheet::StoreNumber(int row, int col, double number, int xf) {
    if (TXLSCellRef* cell = FHeap.ForceCellBeforeXF(row, col)) {
        StoreInto(*cell, xf, [number](TXLSCellRef& c) {
            c.FValue.Number = number;
            c.SetKind(TXLSCellKind::ckNumber);
        });
    }
}

// Inline, as the reader stores most texts of a sheet through it.
inline int IXLSWorksheet::StoreSharedText(int row, int col, int textIndex, std::u16string_view text,
                                          int xf, std::uint32_t textHash) {
    TXLSCellRef* cell = FHeap.ForceCellBeforeXF(row, col);
    if (cell == nullptr) {
        return 0;
    }
    int stored = 0;
    StoreInto(*cell, xf, [&](TXLSCellRef& c) {
        // The cell's old text is given back first, so the entry may have lost its last holder
        // and its index gone to another text since: the entry must still hold this text.
        TXLSStringTable& table = FBook->StringTable();
        stored = table.RetainIfHolds(textIndex, text) ? textIndex : table.AddString(text, textHash);
        c.FValue.SSTIndex = stored;
        c.SetKind(TXLSCellKind::ckText);
    });
    return stored;
}

inline void IXLSWorksheet::SetXFOf(TXLSCellRef& cell, int xf) {
    // The cell's own format releases its use; a format it only had through its column or row was
    // never counted for it.
    FBook->XFList().ChangeUsage(cell.XF > 0 ? cell.XF : -1, xf);
    cell.XF = xf;
}

inline bool IXLSWorksheet::ReadStoredValueInto(const TXLSCellRef& cell, TXLSValue& value) {
    // A number with a format of its own reads as a date when that format shows dates; a number
    // without one takes its column's or row's format, in the general road.
    if (cell.MergedAway()) {
        return false;
    }
    if (cell.Kind() == TXLSCellKind::ckNumber && cell.XF > 0) {
        if (FBook->IsDateXF(cell.XF)) {
            value.AssignDate(cell.FValue.Number);
        } else {
            value.AssignNumber(cell.FValue.Number);
        }
        return true;
    }
    if (cell.Kind() == TXLSCellKind::ckDateTime) {
        value.AssignDate(cell.FValue.Number);
        return true;
    }
    if (cell.Kind() == TXLSCellKind::ckText) {
        value.AssignText(FBook->StringTable().GetText(cell.FValue.SSTIndex));
        return true;
    }
    return false;
}

inline void IXLSWorksheet::ReadValueInto(const TXLSCellRef& cell, TXLSValue& value) {
    if (!ReadStoredValueInto(cell, value)) {
        ReadValueIntoGeneral(cell, value);
    }
}

inline void IXLSWorksheet::ReadValueInto(const TXLSCellRef& cell, TXLSValue& value,
                                         TXLSMathFault& fault) {
    if (!ReadStoredValueInto(cell, value)) {
        ReadValueIntoGeneral(cell, value, fault);
    }
}

} // namespace xls
