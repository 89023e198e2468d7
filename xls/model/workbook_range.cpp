// Ranges: Item, the value getter and setter, and the horizontal alignment of a range.
#include "xls/model/workbook.h"

#include "xls/formula/xlsvalueops.h"
#include "xls/model/vxlsxf.h"

#include <array>
#include <new>

namespace xls {

namespace {

// Freed range blocks kept for reuse. A sanitizer build keeps none, so that a range used after its
// last reference went is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t RangeStockSize = 0;
#else
// Each thread holds at most 32 freed range blocks; a block freed while the stock is full goes
// straight back to the global allocator.
constexpr std::size_t RangeStockSize = 32;
#endif

// A per-thread stack of raw blocks, each exactly sizeof(TXLSRange) bytes: operator delete pushes
// onto it and operator new pops from it. Copying is deleted so that no held block can belong to
// two stocks. The destructor returns whatever is still held to the global heap when the thread
// ends.
struct TRangeStock {
    std::array<void*, RangeStockSize> Blocks{};
    std::size_t Count = 0;
    TRangeStock() = default;
    TRangeStock(const TRangeStock&) = delete;
    TRangeStock& operator=(const TRangeStock&) = delete;
    ~TRangeStock() {
        while (Count > 0) {
            ::operator delete(Blocks[--Count]);
        }
    }
};

// One stock per thread means new and delete never share it, so no locking is needed; a range freed
// on a thread other than the one that made it joins the freeing thread's stock.
thread_local TRangeStock rangeStock;

} // namespace

// Only a request of exactly sizeof(TXLSRange) is served from the stock, and the most recently
// freed block is reused first. A larger size, as a derived class would ask for, goes to the global
// allocator.
void* TXLSRange::operator new(std::size_t size) {
    if constexpr (RangeStockSize > 0) {
        TRangeStock& stock = rangeStock;
        if (size == sizeof(TXLSRange) && stock.Count > 0) {
            return stock.Blocks[--stock.Count];
        }
    }
    return ::operator new(size);
}

// The sized form tells whether the block fits the stock. A null block, a block of another size or
// a full stock falls through to the global delete.
void TXLSRange::operator delete(void* block, std::size_t size) noexcept {
    if constexpr (RangeStockSize > 0) {
        TRangeStock& stock = rangeStock;
        if (block != nullptr && size == sizeof(TXLSRange) && stock.Count < RangeStockSize) {
            stock.Blocks[stock.Count++] = block;
            return;
        }
    }
    ::operator delete(block);
}

// Each bound is pinned into the sheet separately, so a row of -5 becomes 0. First and last are not
// reordered: a range built with first past last stays reversed, and TryValue reads it as an empty
// array.
TXLSRange::TXLSRange(IXLSWorksheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol,
                     bool counted)
    : IXLSRange(counted), FSheet(&sheet),
      FFirstRow(static_cast<std::uint16_t>(std::clamp(firstRow, 0, XLSMaxRow))),
      FLastRow(static_cast<std::uint16_t>(std::clamp(lastRow, 0, XLSMaxRow))),
      FFirstCol(static_cast<std::uint8_t>(std::clamp(firstCol, 0, XLSMaxCol))),
      FLastCol(static_cast<std::uint8_t>(std::clamp(lastCol, 0, XLSMaxCol))) {}

TXLSRef<IXLSRange> IXLSWorksheet::Range(int firstRow, int firstCol, int lastRow, int lastCol) {
    return MakeCounted<TXLSRange>(*this, firstRow, firstCol, lastRow, lastCol, true);
}

// Item counts from 1 at the range's top-left cell. For a range starting at row 4, column 2,
// Item(2, 3) is row 5, column 4. The offset may lead outside the range itself; only a position
// outside the sheet gives null.
TXLSRef<IXLSRange> TXLSRange::Item(int row, int col) {
    // 64-bit arithmetic: any int the caller passes stays meaningful.
    const long long r = static_cast<long long>(FFirstRow) + row - 1;
    const long long c = static_cast<long long>(FFirstCol) + col - 1;
    if (r < 0 || c < 0 || r > XLSMaxRow || c > XLSMaxCol) {
        return nullptr;
    }
    const int ri = static_cast<int>(r);
    const int ci = static_cast<int>(c);
    return MakeCounted<TXLSRange>(*FSheet, ri, ci, ri, ci, true);
}

// Value shares TryValue's read path and turns the fault that was noted into RaiseNotedFault's
// handling afterwards.
TXLSValue TXLSRange::Value() {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    TXLSValue value = TryValue(fault);
    RaiseNotedFault(fault);
    return value;
}

TXLSValue TXLSRange::TryValue(TXLSMathFault& fault) {
    fault = TXLSMathFault::mfNone;
    // A single cell answers its own value, not a 1x1 array.
    if (FFirstRow == FLastRow && FFirstCol == FLastCol) {
        return FSheet->ReadValue(FFirstRow, FFirstCol, fault);
    }
    TXLSValueArray array;
    if (FLastRow < FFirstRow || FLastCol < FFirstCol) {
        return TXLSValue::Array(std::move(array));
    }
    // The sizes are taken only after the reversed case returned. For example, rows 2..4 give 3
    // rows.
    array.Rows = static_cast<std::size_t>(FLastRow - FFirstRow) + 1;
    array.Cols = static_cast<std::size_t>(FLastCol - FFirstCol) + 1;
    array.Items.reserve(array.Rows * array.Cols);
    for (int row = FFirstRow; row <= FLastRow; ++row) {
        for (int col = FFirstCol; col <= FLastCol; ++col) {
            array.Items.push_back(FSheet->ReadValue(row, col, fault));
            // The first fault ends the read, as its exception ends Value's: the cells after it
            // are not evaluated.
            if (fault != TXLSMathFault::mfNone) {
                // The partly filled array is dropped and an empty value returned; the caller
                // learns why through fault.
                return {};
            }
        }
    }
    return TXLSValue::Array(std::move(array));
}

void TXLSRange::SetValue(const TXLSValue& value) {
    TXLSCellHeap& heap = FSheet->CellHeap();
    if (value.Kind() == TXLSValueKind::vkArray) {
        // An array is spread over the range from its first cell; cells beyond the array's size and
        // elements beyond the range's are left alone.
        const TXLSValueArray& array = value.AsArray();
        // The array is read row-major (Items[i * Cols + j]). A 2x2 array written to a 3x3 range
        // fills only the top-left 2x2 cells. A 3x3 array written to a 2x2 range writes only its
        // own top-left 2x2 elements.
        for (int row = FFirstRow; row <= FLastRow; ++row) {
            const auto i = static_cast<std::size_t>(row - FFirstRow);
            if (i >= array.Rows) {
                break;
            }
            for (int col = FFirstCol; col <= FLastCol; ++col) {
                const auto j = static_cast<std::size_t>(col - FFirstCol);
                if (j >= array.Cols) {
                    break;
                }
                if (TXLSCellRef* cell = heap.ForceCell(row, col)) {
                    FSheet->VariantToCell(*cell, array.Items[i * array.Cols + j]);
                }
            }
        }
    } else {
        // Any other value is written to every cell of the range, and ForceCell creates each cell
        // that did not exist yet.
        for (int row = FFirstRow; row <= FLastRow; ++row) {
            for (int col = FFirstCol; col <= FLastCol; ++col) {
                if (TXLSCellRef* cell = heap.ForceCell(row, col)) {
                    FSheet->VariantToCell(*cell, value);
                }
            }
        }
    }
    // The generation moves once per call, after all the cells are written. The calculator is
    // handed the generation with each evaluation, so it sees the whole write as one change.
    FSheet->Workbook().AdvanceGeneration();
}

// Only the top-left cell's displayed text is answered, whatever the range's size.
std::u16string TXLSRange::Text() {
    return FSheet->CellDisplay(FFirstRow, FFirstCol).Text;
}

// The stored alignment codes 0..7 map to the fixed return values named by the case comments; any
// other stored code answers 0.
int TXLSRange::HorizontalAlignment() {
    const int xf = FSheet->EffectiveXF(FFirstRow, FFirstCol);
    switch (FSheet->Workbook().XFList().GetHorizontalAlign(xf)) {
    case 0: // general
        return 1;
    case 1: // left
        return -4131;
    case 2: // centre
        return -4108;
    case 3: // right
        return -4152;
    case 4: // fill
        return 5;
    case 5: // justify
        return -4130;
    case 6: // centre across selection
        return 7;
    case 7: // distributed
        return -4117;
    default:
        return 0;
    }
}

} // namespace xls
