// Ranges: rectangles of cells on one sheet, the way cell values go in and out.
#pragma once

#include "xls/base/values.h"
#include "xls/model/cellref.h"
#include "xls/model/xlsobject.h"

#include <cstddef>
#include <cstdint>

namespace xls {

class IXLSWorksheet;
enum class TXLSMathFault : std::uint8_t; // xls/formula/xlsvalueops.h

// ---------------------------------------------------------------------------------------------
// Ranges

// A rectangle of cells on one sheet; the way cell values go in and out.
class IXLSRange : public TXLSObject {
public:
    // A new counted one-cell range at (row, col), 1-based relative to this range's first cell;
    // none outside the sheet.
    virtual TXLSRef<IXLSRange> Item(int row, int col) = 0;
    // Stores a value into every cell of the range (an array value is spread over it).
    virtual void SetValue(const TXLSValue& value) = 0;
    // The value of a one-cell range, or an array of the cells' values. An arithmetic fault in a
    // formula raises TXLSMathError (xls/formula/xlsvalueops.h).
    virtual TXLSValue Value() = 0;
    // Value without raising: a fault answers Null with the fault in `fault`, which is mfNone
    // otherwise. Everything else, the formulas' remembered results and faults included, is as
    // Value leaves it. For a caller reading many cells: an exception costs far more than the
    // evaluation it ends.
    virtual TXLSValue TryValue(TXLSMathFault& fault) = 0;
    // The alignment constant of the first cell's effective format.
    virtual int HorizontalAlignment() = 0;

    virtual IXLSWorksheet& Sheet() const = 0;
    virtual TXLSArea Area() const = 0;

protected:
    using TXLSObject::TXLSObject;
};

class TXLSRange final : public IXLSRange {
public:
    // Coordinates are clamped to the sheet.
    TXLSRange(IXLSWorksheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol,
              bool counted);

    TXLSRef<IXLSRange> Item(int row, int col) override;
    void SetValue(const TXLSValue& value) override;
    TXLSValue Value() override;
    TXLSValue TryValue(TXLSMathFault& fault) override;
    int HorizontalAlignment() override;
    IXLSWorksheet& Sheet() const override { return *FSheet; }
    TXLSArea Area() const override { return {FFirstRow, FFirstCol, FLastRow, FLastCol}; }

    // A caller reading a sheet cell by cell makes and drops one range per cell: the memory of
    // freed ranges is kept in a small per-thread stock and handed out again.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    IXLSWorksheet* FSheet;
    std::uint16_t FFirstRow, FLastRow;
    std::uint8_t FFirstCol, FLastCol;
};

} // namespace xls
