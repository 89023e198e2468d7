// Cell formats as CSS: fonts, fills, alignment, wrap and borders read from the XF keys.
#include "xls/export/html_style.h"

#include "xls/model/vxlsxf.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace xls {

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// The palette's index for the system's window text, and the "automatic" colour of a font.
constexpr int kSystemText = 64;

void AppendNumber(std::string& out, double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec == std::errc()) {
        out.append(buffer, end);
    } else {
        out += '0';
    }
}

void AppendHexColor(std::string& out, std::uint32_t rgb) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += '#';
    for (int shift = 20; shift >= 0; shift -= 4) {
        out += kDigits[(rgb >> shift) & 0xFu];
    }
}

// The palette keeps entries with red in the low byte.
std::uint32_t ToRgb(std::uint32_t bgr) {
    return ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

std::uint32_t PaletteRgb(const TXLSPalette& palette, int index, std::uint32_t automatic) {
    if (index >= 0 && index < TXLSPalette::EntryCount) {
        return ToRgb(palette.Entry(index));
    }
    return automatic;
}

// A font name as a CSS string. Everything but plain printable ASCII goes as a hexadecimal escape,
// so neither a quote nor "</style>" nor a character the document may not hold can come out of a
// hostile name.
void AppendCssString(std::string& out, std::u16string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += '"';
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && c != u'<' && c != u'>' &&
            c != u'&') {
            out += static_cast<char>(c);
            continue;
        }
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
            continue; // not a character of its own; a name is still readable without it
        }
        out += '\\';
        bool digits = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (static_cast<unsigned>(c) >> shift) & 0xFu;
            digits = digits || digit != 0 || shift == 0;
            if (digits) {
                out += kDigits[digit];
            }
        }
        out += ' ';
    }
    out += '"';
}

// The generic family to fall back on, from the FONT record's family field.
std::string_view GenericFamily(int family) {
    switch (family) {
    case 1:
        return "serif";
    case 3:
        return "monospace";
    case 4:
        return "cursive";
    case 5:
        return "fantasy";
    default:
        return "sans-serif";
    }
}

void AppendFont(std::string& out, const TXLSFontInfo& font, const TXLSPalette& palette) {
    out += "font-family:";
    if (!font.Name.empty()) {
        AppendCssString(out, font.Name);
        out += ',';
    }
    out += GenericFamily(font.Family);
    out += ";font-size:";
    AppendNumber(out, font.Size);
    out += "pt;font-weight:";
    out += font.Bold ? "bold" : "normal";
    out += ";font-style:";
    out += font.Italic ? "italic" : "normal";
    out += ";text-decoration:";
    // Underline kinds: 1 single, 2 double, 0x21 and 0x22 their accounting forms.
    const bool underline = font.Underline != 0;
    const bool doubleLine = font.Underline == 2 || font.Underline == 0x22;
    if (!underline && !font.Strikeout) {
        out += "none";
    } else {
        out += underline ? "underline" : "";
        out += underline && font.Strikeout ? " " : "";
        out += font.Strikeout ? "line-through" : "";
        if (doubleLine) {
            out += " double";
        }
    }
    out += ";color:";
    AppendHexColor(out, font.Color < 0 ? kBlack : PaletteRgb(palette, font.Color, kBlack));
    out += ';';
}

// The share of the foreground colour in each fill pattern (0 none, 1 solid, 2..18 the patterns),
// so that a patterned fill shows as the colour it looks like from a distance.
constexpr double kPatternShare[] = {0,    1,    0.5,  0.75, 0.25, 0.5, 0.5, 0.5,   0.5,   0.5,
                                    0.75, 0.25, 0.25, 0.25, 0.25, 0.4, 0.4, 0.125, 0.0625};

std::uint32_t Blend(std::uint32_t fore, std::uint32_t back, double share) {
    std::uint32_t rgb = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double f = (fore >> shift) & 0xFFu;
        const double b = (back >> shift) & 0xFFu;
        rgb |= static_cast<std::uint32_t>(std::lround(f * share + b * (1 - share))) << shift;
    }
    return rgb;
}

void AppendFill(std::string& out, std::u16string_view pattern, const TXLSPalette& palette) {
    const std::uint32_t kind = HexField(pattern, 0, 2);
    if (kind == 0) {
        return;
    }
    const std::uint32_t colors = HexField(pattern, 2, 4);
    const std::uint32_t fore = PaletteRgb(palette, static_cast<int>(colors & 0x7Fu), kBlack);
    const std::uint32_t back = PaletteRgb(palette, static_cast<int>((colors >> 7) & 0x7Fu), kWhite);
    const double share = kind < std::size(kPatternShare) ? kPatternShare[kind] : 0.5;
    out += "background-color:";
    AppendHexColor(out, Blend(fore, back, share));
    out += ';';
}

// A border line style as CSS width and style: 1 thin, 2 medium, 3 dashed, 4 dotted, 5 thick,
// 6 double, 7 hair, 8 medium dashed, 9 dash-dot, 10 medium dash-dot, 11 dash-dot-dot, 12 medium
// dash-dot-dot, 13 slanted medium dash-dot.
std::string_view BorderCss(std::uint32_t style) {
    switch (style) {
    case 1:
        return "1px solid ";
    case 2:
        return "2px solid ";
    case 3:
    case 9:
    case 11:
        return "1px dashed ";
    case 4:
    case 7:
        return "1px dotted ";
    case 5:
        return "3px solid ";
    case 6:
        return "3px double ";
    case 8:
    case 10:
    case 12:
    case 13:
        return "2px dashed ";
    default:
        return {};
    }
}

void AppendBorders(std::string& out, std::u16string_view borders, const TXLSPalette& palette) {
    // The first 8 digits: left, right, top and bottom styles (4 bits each), then the left and
    // right colours (7 bits each); the next 8: the top and bottom colours (7 bits each).
    const std::uint32_t lines = HexField(borders, 0, 8);
    const std::uint32_t colors = HexField(borders, 8, 8);
    struct TSide {
        std::string_view Name;
        std::uint32_t Style;
        std::uint32_t Color;
    };
    const TSide sides[] = {
        {"left", lines & 0xFu, (lines >> 16) & 0x7Fu},
        {"right", (lines >> 4) & 0xFu, (lines >> 23) & 0x7Fu},
        {"top", (lines >> 8) & 0xFu, colors & 0x7Fu},
        {"bottom", (lines >> 12) & 0xFu, (colors >> 7) & 0x7Fu},
    };
    for (const TSide& side : sides) {
        const std::string_view css = BorderCss(side.Style);
        if (css.empty()) {
            continue;
        }
        out += "border-";
        out += side.Name;
        out += ':';
        out += css;
        AppendHexColor(out, PaletteRgb(palette, static_cast<int>(side.Color), kBlack));
        out += ';';
    }
}

} // namespace

std::string PaletteCss(const TXLSPalette& palette, int index, std::uint32_t automatic) {
    std::string out;
    AppendHexColor(out, index == kSystemText ? automatic : PaletteRgb(palette, index, automatic));
    return out;
}

THtmlCellStyle CellStyle(const TXLSXFList& formats, const TXLSPalette& palette, int xf) {
    THtmlCellStyle style;
    std::string& css = style.Css;
    AppendFont(css, formats.Fonts().Describe(formats.GetFontIndex(xf)), palette);
    AppendFill(css, formats.GetPattern(xf), palette);

    // Alignment: horizontal 0 General, 1 left, 2 centre, 3 right, 4 fill, 5 justify, 6 centre
    // across the selection, 7 distributed; vertical 0 top, 1 centre, 2 bottom, 3 justify,
    // 4 distributed. The indent level is the low 4 bits of the byte after the rotation.
    const int horizontal = formats.GetHorizontalAlign(xf);
    const int vertical = formats.GetVerticalAlign(xf);
    const int indent = static_cast<int>(HexField(formats.GetAlignment(xf), 4, 2) & 0xFu);
    static constexpr std::string_view kHorizontal[] = {"",     "left",    "center", "right",
                                                       "left", "justify", "center", "justify"};
    static constexpr std::string_view kVertical[] = {"top", "middle", "bottom", "top", "middle"};
    style.Horizontal = horizontal;
    style.General = horizontal == 0;
    if (!style.General) {
        css += "text-align:";
        css += kHorizontal[horizontal & 7];
        css += ';';
    }
    css += "vertical-align:";
    css += vertical < 5 ? kVertical[vertical] : "bottom";
    css += ';';
    if (indent > 0 && (horizontal == 1 || horizontal == 3)) {
        css += horizontal == 1 ? "padding-left:" : "padding-right:";
        AppendNumber(css, 2 + 9 * indent);
        css += "px;";
    }
    // Justified and distributed texts wrap as well.
    style.Wrap = formats.GetWrapText(xf) || horizontal == 5 || horizontal == 7 || vertical == 3;
    css += style.Wrap ? "white-space:normal;overflow-wrap:break-word;" : "white-space:nowrap;";
    AppendBorders(css, formats.GetBorders(xf), palette);
    return style;
}

} // namespace xls
