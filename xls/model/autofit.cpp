// Column autofit from the texts of a column's values and the default font's character widths.
#include "xls/model/autofit.h"

#include "xls/base/codepage.h"
#include "xls/formula/numtext.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace xls {

namespace {

// Advance widths of the default font, Arial, in font units (2048 to the em), taken from Liberation
// Sans, whose metrics are Arial's (scripts/charwidths.py prints them from the font file).
constexpr std::array<std::uint16_t, 95> kAsciiWidths = {
    // U+0020..U+007E
    569,  569,  727,  1139, 1139, 1821, 1366, 391,  682,  682,  797,  1196, 569,  682,  569,  569,
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 569,  569,  1196, 1196, 1196, 1139,
    2079, 1366, 1366, 1479, 1479, 1366, 1251, 1593, 1479, 569,  1024, 1366, 1139, 1706, 1479, 1593,
    1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 569,  569,  569,  961,  1139,
    682,  1139, 1139, 1024, 1139, 1139, 569,  1139, 1139, 455,  455,  1024, 455,  1706, 1139, 1139,
    1139, 1139, 682,  1024, 569,  1139, 1024, 1479, 1024, 1024, 1024, 684,  532,  684,  1196,
};
constexpr std::array<std::uint16_t, 96> kLatin1Widths = {
    // U+00A0..U+00FF
    569,  682,  1139, 1139, 1139, 1139, 532,  1139, 682,  1509, 758,  1139, 1196, 682,  1509, 1131,
    819,  1124, 682,  682,  682,  1180, 1100, 569,  682,  682,  748,  1139, 1708, 1708, 1708, 1251,
    1366, 1366, 1366, 1366, 1366, 1366, 2048, 1479, 1366, 1366, 1366, 1366, 569,  569,  569,  569,
    1479, 1479, 1593, 1593, 1593, 1593, 1593, 1196, 1593, 1479, 1479, 1479, 1479, 1366, 1366, 1251,
    1139, 1139, 1139, 1139, 1139, 1139, 1821, 1024, 1139, 1139, 1139, 1139, 569,  569,  569,  569,
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1124, 1251, 1139, 1139, 1139, 1139, 1024, 1139, 1024,
};
constexpr std::uint32_t kZeroWidth = 1139;
// Characters outside the table (other scripts, symbols) are taken as a whole em, as wide as the
// widest Latin letters: a fitted column had better be too wide than cut them.
constexpr std::uint32_t kOtherWidth = 2048;
constexpr int MaxWidthChars = 255;

std::uint32_t CharWidth(char16_t c) {
    if (c >= 0x20 && c <= 0x7E) {
        return kAsciiWidths[static_cast<std::size_t>(c - 0x20)];
    }
    if (c >= 0xA0 && c <= 0xFF) {
        return kLatin1Widths[static_cast<std::size_t>(c - 0xA0)];
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        return 0; // control characters take no room
    }
    return kOtherWidth;
}

} // namespace

int TextWidth256(std::u16string_view text) {
    std::uint64_t widest = 0;
    std::uint64_t line = 0;
    for (const char16_t c : text) {
        if (c == u'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += CharWidth(c);
    }
    widest = std::max(widest, line);
    // A text of 32,767 characters at most is 2^26 font units: the product fits easily.
    const std::uint64_t width = (widest * 256 + kZeroWidth - 1) / kZeroWidth;
    return static_cast<int>(std::min<std::uint64_t>(width, INT32_MAX));
}

namespace {

// The width in characters that fits the column's widest text, or -1 when no cell has one.
double FitChars(IXLSWorksheet& sheet, int col) {
    int widest = -1;
    const TXLSRowInfoList& rows = sheet.Rows();
    sheet.CellHeap().ForEachCellIn({0, col, XLSMaxRow, col}, [&](TXLSCellRef& cell) {
        // A merged cell's text spans its area, so its own column's width does not decide it
        // (the master included); a hidden row shows nothing.
        if (cell.Merged() || rows.RowHidden(cell.Row)) {
            return;
        }
        // The text the cell shows: its value through its number format (a date as a date, a
        // fault as its error text), as wide as the column must be to show it.
        const std::u16string text = sheet.CellDisplay(cell).Text;
        if (!text.empty()) {
            widest = std::max(widest, TextWidth256(text));
        }
    });
    if (widest < 0) {
        return -1;
    }
    return std::min(widest / 256.0, static_cast<double>(MaxWidthChars));
}

} // namespace

int AutoFitWidth(IXLSWorksheet& sheet, int col) {
    if (col < 0 || col > XLSMaxCol) {
        return 0;
    }
    const double chars = FitChars(sheet, col);
    return chars < 0 ? 0 : CharsToWidth(chars);
}

int AutoFitColumn(IXLSWorksheet& sheet, int col) {
    if (col < 0 || col > XLSMaxCol) {
        return xrFailed;
    }
    // The stored width adds the cell margins to the text, as every width set in characters does.
    if (const double chars = FitChars(sheet, col); chars >= 0) {
        sheet.Columns().SetColumnWidth(col, chars);
    }
    return xrOk;
}

void AutoFitColumns(IXLSWorksheet& sheet, int firstCol, int lastCol) {
    for (int col = std::max(firstCol, 0); col <= std::min(lastCol, XLSMaxCol); ++col) {
        (void)AutoFitColumn(sheet, col);
    }
}

} // namespace xls
