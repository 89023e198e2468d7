// Row and column settings of a worksheet and the unit conversions of heights and widths.
#include "xls/model/workbook.h"

#include "xls/model/vxlsxf.h"

#include <algorithm>
#include <cmath>

namespace xls {

namespace {

// Halves go to the even neighbour (the default rounding mode).
double RoundEven(double x) {
    // std::nearbyint follows the current floating-point rounding mode. Under the default mode, 0.5
    // gives 0, 1.5 gives 2 and 2.5 gives 2.
    return std::nearbyint(x);
}

// Bounds are inclusive: XLSMaxCol itself is a valid column.
bool ValidCol(int col) {
    return col >= 0 && col <= XLSMaxCol;
}
bool ValidRow(int row) {
    return row >= 0 && row <= XLSMaxRow;
}

// A double brought into a range where converting it to an integer is defined.
double Bounded(double x, double limit) {
    // Converting NaN or infinity to an integer is undefined, and clamp cannot order NaN, so
    // non-finite input becomes 0 before the clamp.
    if (!std::isfinite(x)) {
        return 0;
    }
    return std::clamp(x, -limit, limit);
}

} // namespace

std::uint16_t PointsToTwips(double points) {
    points = Bounded(points, 1e6);
    const double whole = std::trunc(points);
    const double quarter = RoundEven((points - whole) * 4) / 4;
    const double twips = RoundEven((whole + quarter) * 20);
    // Heights live in 16 bits; anything outside is pinned to the nearest end.
    return static_cast<std::uint16_t>(std::clamp(twips, 0.0, 65535.0));
}

// The result is rounded to quarter points (1 point = 20 twips, so twips/5 counts quarters). For
// example, 255 gives 51 / 4 = 12.75, and 203 gives 40.6, which rounds to 41, so 10.25.
float TwipsToPoints(int twips) {
    return static_cast<float>(RoundEven(twips / 5.0) / 4);
}

std::uint16_t CharsToWidth(double chars) {
    chars = Bounded(chars, 1e12);
    const double whole = std::trunc(chars);
    long long width = 0;
    if (whole == 0) {
        width = static_cast<long long>(RoundEven(chars * 460.8));
    } else {
        width = static_cast<long long>(whole) * 256 + 182 +
                static_cast<long long>(RoundEven((chars - whole) * 256));
    }
    // Kept to 16 bits, as the stored width is.
    return static_cast<std::uint16_t>(static_cast<unsigned long long>(width) & 0xFFFFu);
}

// 438 is 256 + 182, the width CharsToWidth gives for exactly one character, so each formula
// inverts the matching branch there. The result is rounded to hundredths. For example, 2340 gives
// 2158 / 256 = 8.4297, which becomes 8.43. Likewise, 230 gives 0.4991, which becomes 0.5.
float WidthToChars(int width) {
    if (width >= 438) {
        return static_cast<float>(RoundEven((width - 182) / 256.0 * 100) / 100);
    }
    return static_cast<float>(RoundEven(width / 460.8 * 100) / 100);
}

// ---------------------------------------------------------------------------------------------
// TXLSColumnInfoList

TXLSColumnInfoList::TXLSColumnInfoList(TXLSXFList& xfList) : FXFList(xfList) {}

// Slot storage is made on first use. A column is present only while its bit in Used is set. A
// column's first use copies the default width and XF and clears Hidden, then widens
// FFirstCol..FLastCol. The FCount == 0 test lets the first column set both ends. The caller must
// pass a valid column: Force indexes without checking.
TXLSColumnInfo* TXLSColumnInfoList::Force(int col) {
    if (FSlots == nullptr) {
        FSlots = std::make_unique<TSlots>();
    }
    const auto i = static_cast<std::size_t>(col);
    TXLSColumnInfo& slot = FSlots->Slots[i];
    std::uint64_t& word = FSlots->Used[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if ((word & bit) == 0) {
        word |= bit;
        slot = TXLSColumnInfo{FDefault.Width, FDefault.XF, false};
        const auto c = static_cast<std::uint16_t>(col);
        if (c < FFirstCol || FCount == 0) {
            FFirstCol = c;
        }
        if (c > FLastCol || FCount == 0) {
            FLastCol = c;
        }
        ++FCount;
    }
    return &slot;
}

// The width is taken in stored units and cut to 16 bits. The XF goes through SetColumnXF so the
// format usage counts move with it.
void TXLSColumnInfoList::SetColumn(int col, int width, int xf, bool hidden) {
    if (!ValidCol(col)) {
        return;
    }
    TXLSColumnInfo* info = Force(col);
    info->Hidden = hidden;
    info->Width = static_cast<std::uint16_t>(width);
    SetColumnXF(col, xf);
}

// Usage is handed over in runs. For example, take columns holding XF 15, 15, 20 set to XF 30. This
// gives ChangeUsage(15, 30, 2) when the 20 is met, then ChangeUsage(20, 30, 1) after the loop. An
// empty span still ends with one call, with a count of 0.
void TXLSColumnInfoList::SetColumns(int firstCol, int lastCol, int width, int xf, bool hidden) {
    // Columns outside the sheet are ignored one by one by SetColumn; clamping skips the same.
    firstCol = std::max(firstCol, 0);
    lastCol = std::min(lastCol, XLSMaxCol);
    // Consecutive columns that held the same format give their uses back together.
    int runXF = 0;
    int run = 0;
    for (int col = firstCol; col <= lastCol; ++col) {
        TXLSColumnInfo* info = Force(col);
        info->Hidden = hidden;
        info->Width = static_cast<std::uint16_t>(width);
        if (run > 0 && info->XF != runXF) {
            FXFList.ChangeUsage(runXF, xf, run);
            run = 0;
        }
        runXF = info->XF;
        ++run;
        info->XF = xf;
    }
    FXFList.ChangeUsage(runXF, xf, run);
}

// The usage count moves from the old XF to the new one before the new XF is stored, so the old
// value is still known.
void TXLSColumnInfoList::SetColumnXF(int col, int xf) {
    if (!ValidCol(col)) {
        return;
    }
    TXLSColumnInfo* info = Force(col);
    FXFList.ChangeUsage(info->XF, xf);
    info->XF = xf;
}

void TXLSColumnInfoList::SetColumnWidth(int col, double chars) {
    if (ValidCol(col)) {
        Force(col)->Width = CharsToWidth(chars);
    }
}

void TXLSColumnInfoList::SetColumnHidden(int col, bool hidden) {
    if (ValidCol(col)) {
        Force(col)->Hidden = hidden;
    }
}

// Columns made afterwards start from this width, and columns never made read it directly. Columns
// already made keep their own width.
void TXLSColumnInfoList::SetDefaultWidth(double chars) {
    FDefault.Width = CharsToWidth(chars);
}

// Null means the column was never made; every reader then falls back to FDefault.
const TXLSColumnInfo* TXLSColumnInfoList::Find(int col) const {
    if (!ValidCol(col) || FSlots == nullptr) {
        return nullptr;
    }
    const auto i = static_cast<std::size_t>(col);
    return (FSlots->Used[i / 64] >> (i % 64) & 1u) != 0 ? &FSlots->Slots[i] : nullptr;
}

int TXLSColumnInfoList::ColumnXF(int col) const {
    const TXLSColumnInfo* info = Find(col);
    return info != nullptr ? info->XF : FDefault.XF;
}

bool TXLSColumnInfoList::ColumnHidden(int col) const {
    if (!ValidCol(col)) {
        return false;
    }
    const TXLSColumnInfo* info = Find(col);
    return info != nullptr ? info->Hidden : FDefault.Hidden;
}

// Unlike RowHeight, a hidden column still answers its stored width.
float TXLSColumnInfoList::ColumnWidth(int col) const {
    const TXLSColumnInfo* info = Find(col);
    return WidthToChars(info != nullptr ? info->Width : FDefault.Width);
}

// ---------------------------------------------------------------------------------------------
// TXLSRowInfoList

TXLSRowInfoList::TXLSRowInfoList(TXLSXFList& xfList) : FXFList(xfList) {
    // 12.75 points is 255 twips.
    FDefault.Height = PointsToTwips(12.75);
}

// row >> PageBits picks the page and the low bits pick the slot. These agree only while PageRows
// is 1 << PageBits. A page that is missing, or lies past the vector, means that no row in it was
// ever made.
const TXLSRowInfo* TXLSRowInfoList::FindRow(int row) const {
    if (!ValidRow(row)) {
        return nullptr;
    }
    const auto p = static_cast<std::size_t>(row >> PageBits);
    const TPage* page = p < FPages.size() ? FPages[p].get() : nullptr;
    const auto slot = static_cast<std::size_t>(row & (PageRows - 1));
    if (page == nullptr || !page->Present[slot]) {
        return nullptr;
    }
    return &page->Rows[slot];
}

// The page vector grows to reach the row's page, and the page is made on demand. A new row starts
// from a value-initialized record with only the height copied from the default.
TXLSRowInfo* TXLSRowInfoList::ForceRow(int row) {
    if (!ValidRow(row)) {
        return nullptr;
    }
    const auto p = static_cast<std::size_t>(row >> PageBits);
    if (p >= FPages.size()) {
        FPages.resize(p + 1);
    }
    auto& page = FPages[p];
    if (page == nullptr) {
        page = std::make_unique<TPage>();
    }
    const auto slot = static_cast<std::size_t>(row & (PageRows - 1));
    if (!page->Present[slot]) {
        page->Present[slot] = true;
        page->Rows[slot] = TXLSRowInfo{};
        page->Rows[slot].Height = FDefault.Height;
        if (row < FFirstRow || FCount == 0) {
            FFirstRow = row;
        }
        if (row > FLastRow || FCount == 0) {
            FLastRow = row;
        }
        ++FCount;
    }
    return &page->Rows[slot];
}

// The values are stored as given, with the height cut to 16 bits. The XF is 0 when hasXF is false.
// Unlike SetRowXF, no usage count is changed here.
void TXLSRowInfoList::SetRow(int row, int heightTwips, bool hidden, bool hasXF, int xf,
                             bool customHeight) {
    TXLSRowInfo* info = ForceRow(row);
    if (info == nullptr) {
        return;
    }
    info->Height = static_cast<std::uint16_t>(heightTwips);
    info->CustomHeight = customHeight;
    info->XF = hasXF ? xf : 0;
    info->HasXF = hasXF;
    info->Hidden = hidden;
}

void TXLSRowInfoList::SetRowXF(int row, int xf) {
    TXLSRowInfo* info = ForceRow(row);
    if (info == nullptr) {
        return;
    }
    FXFList.ChangeUsage(info->XF, xf);
    info->XF = xf;
    info->HasXF = true;
}

// Setting a height also unhides the row and marks the height as custom.
void TXLSRowInfoList::SetRowHeight(int row, double points) {
    TXLSRowInfo* info = ForceRow(row);
    if (info == nullptr) {
        return;
    }
    info->Hidden = false;
    info->Height = PointsToTwips(points);
    info->CustomHeight = true;
}

void TXLSRowInfoList::SetRowHidden(int row, bool hidden) {
    if (TXLSRowInfo* info = ForceRow(row)) {
        info->Hidden = hidden;
    }
}

// Rows already made keep their own height; only rows made later, or never made, see the new
// default.
void TXLSRowInfoList::SetDefaultHeight(double points) {
    FDefault.Height = PointsToTwips(points);
    FDefault.CustomHeight = true;
    FDefault.Hidden = false;
}

// An invalid row answers 0 rather than the default XF.
int TXLSRowInfoList::RowXF(int row) const {
    if (!ValidRow(row)) {
        return 0;
    }
    const TXLSRowInfo* info = FindRow(row);
    return info != nullptr ? info->XF : FDefault.XF;
}

bool TXLSRowInfoList::RowHidden(int row) const {
    if (!ValidRow(row)) {
        return false;
    }
    const TXLSRowInfo* info = FindRow(row);
    return info != nullptr ? info->Hidden : FDefault.Hidden;
}

// A hidden row reads as height 0, whether its own record or the default says so.
float TXLSRowInfoList::RowHeight(int row) const {
    if (!ValidRow(row)) {
        return 0;
    }
    const TXLSRowInfo* info = FindRow(row);
    const TXLSRowInfo& r = info != nullptr ? *info : FDefault;
    return r.Hidden ? 0.0f : TwipsToPoints(r.Height);
}

} // namespace xls
