// TXLSFont and TXLSInterior: a range's font and fill, read from the first cell's effective format
// and set on every cell through new XF keys.
#include "xls/model/range_format.h"

#include "xls/model/vxlsxf.h"
#include "xls/model/workbook.h"

#include <cmath>
#include <unordered_map>

namespace xls {

namespace {

constexpr int AutomaticColor = -4105;
constexpr int NoColor = -4142;
constexpr std::uint32_t AutomaticFontColor = 0x7FFF;
constexpr std::uint32_t WindowText = 64; // the system's text colour: the automatic pattern colour
constexpr std::uint32_t WindowBackground = 65; // the system's window colour
constexpr std::size_t MaxFontName = 31;
constexpr int MaxPattern = 18;

// A palette position in a key as the views number it.
int ColorToView(std::uint32_t position) {
    if (position >= WindowText) {
        return AutomaticColor;
    }
    return position < 8 ? static_cast<int>(position) : static_cast<int>(position) - 7;
}

int FirstXF(IXLSRange& range) {
    const TXLSArea a = range.Area();
    return range.Sheet().EffectiveXF(a.FirstRow, a.FirstCol);
}

// Gives every cell of the range the XF that `change` makes of its effective one
// (change(list, xf) -> new index, through a setter called with releaseOld false). Each distinct
// old format is changed once; the use that setter counted for its answer is given back, since
// the cells, columns and rows then count their own.
//
// Whole columns take the new format as column formats and whole rows as row formats, so that a
// column or row of 65,536 or 256 cells costs no cells: only cells with a format of their own are
// changed besides, and, for whole rows, the cells where a column format would otherwise win over
// the row's (a column's format comes first for a cell without its own). Any other area gives each
// of its cells a format of its own.
template <class F> void ChangeFormats(IXLSRange& range, F&& change) {
    IXLSWorksheet& sheet = range.Sheet();
    TXLSXFList& list = sheet.Workbook().XFList();
    const TXLSArea a = range.Area();
    if (a.FirstRow > a.LastRow || a.FirstCol > a.LastCol) {
        return;
    }
    std::unordered_map<int, int> made;
    const auto changed = [&](int xf) {
        const auto [at, fresh] = made.try_emplace(xf, 0);
        if (fresh) {
            at->second = change(list, xf);
            list.ChangeUsage(at->second, -1);
        }
        return at->second;
    };
    const bool wholeColumns = a.FirstRow == 0 && a.LastRow == XLSMaxRow;
    const bool wholeRows = a.FirstCol == 0 && a.LastCol == XLSMaxCol;
    TXLSCellHeap& heap = sheet.CellHeap();
    if (wholeColumns || wholeRows) {
        if (wholeColumns) {
            for (int col = a.FirstCol; col <= a.LastCol; ++col) {
                sheet.Columns().SetColumnXF(col, changed(sheet.Columns().ColumnXF(col)));
            }
        } else {
            for (int row = a.FirstRow; row <= a.LastRow; ++row) {
                sheet.Rows().SetRowXF(row, changed(sheet.Rows().RowXF(row)));
            }
        }
        heap.ForEachCellIn(a, [&](TXLSCellRef& cell) {
            if (cell.XF > 0) {
                sheet.SetCellXF(cell.Row, cell.Col, changed(cell.XF));
            }
        });
        if (wholeColumns) {
            return;
        }
        // After the cells of their own: these cells get one now, changed once.
        for (int col = 0; col <= XLSMaxCol; ++col) {
            const int colXF = sheet.Columns().ColumnXF(col);
            if (colXF == 0) {
                continue;
            }
            for (int row = a.FirstRow; row <= a.LastRow; ++row) {
                if (const TXLSCellRef* cell = heap.FindCell(row, col);
                    cell == nullptr || cell->XF == 0) {
                    sheet.SetCellXF(row, col, changed(colXF));
                }
            }
        }
        return;
    }
    for (int row = a.FirstRow; row <= a.LastRow; ++row) {
        for (int col = a.FirstCol; col <= a.LastCol; ++col) {
            sheet.SetCellXF(row, col, changed(sheet.EffectiveXF(row, col)));
        }
    }
}

// Sets `digits` at `at` in the font key of every cell's format.
int ChangeFont(IXLSRange& range, std::size_t at, std::u16string_view digits) {
    ChangeFormats(range, [&](TXLSXFList& list, int xf) {
        std::u16string key(list.Fonts().KeyOf(list.GetFontIndex(xf)));
        if (key.size() < FontKeyDigits) {
            key.resize(FontKeyDigits, u'0');
        }
        if (at == FontKeyDigits) {
            key.replace(at, std::u16string::npos, digits); // the name
        } else {
            key.replace(at, digits.size(), digits);
        }
        return list.SetFont(xf, key, false);
    });
    return xrOk;
}

int ChangeFontField(IXLSRange& range, std::size_t at, std::uint32_t value, std::size_t digits) {
    std::u16string text(digits, u'0');
    PutHex(text, 0, value, digits);
    return ChangeFont(range, at, text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TXLSFont

TXLSFont::TXLSFont(IXLSRange& range) : FRange(&range) {}

namespace {
TXLSFontInfo FontOf(IXLSRange& range) {
    const TXLSXFList& list = range.Sheet().Workbook().XFList();
    return list.Fonts().Describe(list.GetFontIndex(FirstXF(range)));
}
} // namespace

std::u16string TXLSFont::Name() const {
    return FontOf(*FRange).Name;
}

double TXLSFont::Size() const {
    return FontOf(*FRange).Size;
}

bool TXLSFont::Bold() const {
    return FontOf(*FRange).Bold;
}

bool TXLSFont::Italic() const {
    return FontOf(*FRange).Italic;
}

int TXLSFont::Underline() const {
    return FontOf(*FRange).Underline;
}

int TXLSFont::Color() const {
    const int color = FontOf(*FRange).Color;
    return color < 0 ? AutomaticColor : ColorToView(static_cast<std::uint32_t>(color));
}

int TXLSFont::SetName(std::u16string_view name) {
    if (name.empty() || name.size() > MaxFontName) {
        return xrFailed;
    }
    return ChangeFont(*FRange, FontKeyDigits, name);
}

int TXLSFont::SetSize(double points) {
    if (!(points >= 1 && points <= 409)) {
        return xrFailed;
    }
    const auto twips = static_cast<std::uint32_t>(std::nearbyint(points * 20));
    return ChangeFontField(*FRange, FontHeightAt, twips, 4);
}

int TXLSFont::SetBold(bool bold) {
    return ChangeFontField(*FRange, FontBoldAt, bold ? 1 : 0, 1);
}

int TXLSFont::SetItalic(bool italic) {
    return ChangeFontField(*FRange, FontItalicAt, italic ? 1 : 0, 1);
}

int TXLSFont::SetUnderline(int underline) {
    if (underline != 0 && underline != 1 && underline != 2 && underline != 0x21 &&
        underline != 0x22) {
        return xrFailed;
    }
    return ChangeFontField(*FRange, FontUnderlineAt, static_cast<std::uint32_t>(underline), 2);
}

int TXLSFont::SetColor(int color) {
    std::uint32_t position = 0;
    if (color == AutomaticColor) {
        position = AutomaticFontColor;
    } else if (color >= 1 && color <= 56) {
        position = static_cast<std::uint32_t>(color) + 7;
    } else {
        return xrFailed;
    }
    return ChangeFontField(*FRange, FontColorAt, position, 4);
}

// ---------------------------------------------------------------------------------------------
// TXLSInterior

TXLSInterior::TXLSInterior(IXLSRange& range) : FRange(&range) {}

namespace {
struct TFill {
    std::uint32_t Pattern;
    std::uint32_t Foreground;
    std::uint32_t Background;
};

TFill FillOf(const TXLSXFList& list, int xf) {
    const std::u16string_view digits = list.GetPattern(xf);
    const std::uint32_t colors = HexField(digits, 2, 4);
    return {HexField(digits, 0, 2), colors & 0x7Fu, (colors >> 7) & 0x7Fu};
}

// Sets the fill that `make` (f(TFill&)) makes of each cell's fill.
template <class F> int ChangeFill(IXLSRange& range, F&& make) {
    ChangeFormats(range, [&](TXLSXFList& list, int xf) {
        TFill fill = FillOf(list, xf);
        make(fill);
        std::u16string digits(6, u'0');
        PutHex(digits, 0, fill.Pattern, 2);
        PutHex(digits, 2, fill.Foreground | (fill.Background << 7), 4);
        return list.SetGroupField(xf, TXLSFormatGroup::fgFill, XFPatternAt, digits, false);
    });
    return xrOk;
}
} // namespace

int TXLSInterior::Color() const {
    const TFill fill = FillOf(FRange->Sheet().Workbook().XFList(), FirstXF(*FRange));
    if (fill.Pattern == 0) {
        return NoColor;
    }
    return BorderColorToRange(static_cast<int>(fill.Foreground));
}

int TXLSInterior::Pattern() const {
    return static_cast<int>(FillOf(FRange->Sheet().Workbook().XFList(), FirstXF(*FRange)).Pattern);
}

int TXLSInterior::SetColor(int color) {
    if (color == 0 || color == NoColor) {
        return ChangeFill(*FRange, [](TFill& fill) { fill = {0, WindowText, WindowBackground}; });
    }
    if (color != AutomaticColor && (color < 1 || color > 56)) {
        return xrFailed;
    }
    const std::uint32_t position =
        color == AutomaticColor ? WindowText : static_cast<std::uint32_t>(color) + 7;
    return ChangeFill(*FRange, [position](TFill& fill) {
        fill.Foreground = position;
        if (fill.Pattern == 0) {
            fill.Pattern = 1; // a colour shows only with a pattern: solid
        }
    });
}

int TXLSInterior::SetPattern(int pattern) {
    if (pattern < 0 || pattern > MaxPattern) {
        return xrFailed;
    }
    return ChangeFill(
        *FRange, [pattern](TFill& fill) { fill.Pattern = static_cast<std::uint32_t>(pattern); });
}

} // namespace xls
