// Cell formats as CSS: the declarations that make a table cell look as the format says.
#pragma once

#include <cstdint>
#include <string>

namespace xls {

class TXLSPalette;
class TXLSXFList;

// What the export needs of one cell format.
struct THtmlCellStyle {
    // CSS declarations ("font-family:...;...") for the font, fill, alignment, wrap and borders.
    // Horizontal alignment is left out for the General alignment, which depends on the value.
    std::string Css;
    int Horizontal = 0;  // the XF's horizontal alignment code (0 General, 1 left, ...)
    bool General = true; // horizontal alignment General: numbers right, texts left
    bool Wrap = false;   // the text wraps inside the cell (so its line breaks count)
};

// The style of an XF index (XF 0 reads as XF 15), with colours from the workbook's palette.
THtmlCellStyle CellStyle(const TXLSXFList& formats, const TXLSPalette& palette, int xf);

// A palette colour index as a CSS colour "#rrggbb": 0..63 from the palette; 64 (the system's
// window text) as `automatic`, which is the colour that index stands for where it is used;
// anything else, the automatic colour 0x7FFF included, also as `automatic`. Colours are 0xRRGGBB.
std::string PaletteCss(const TXLSPalette& palette, int index, std::uint32_t automatic);

} // namespace xls
