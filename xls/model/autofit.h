// Column autofit: the width a column needs for the texts of its cells, measured with the
// character widths of the default font (a table in the library; no text layout of a window
// system) and stored as column widths are, in 1/256 of the width of "0".
#pragma once

#include "xls/base/values.h"

#include <string>
#include <string_view>

namespace xls {

class IXLSWorksheet;

// The width of a text in the default font, in 1/256 of the width of "0", rounded up. Of several
// lines (line feeds) the widest counts.
[[nodiscard]] int TextWidth256(std::u16string_view text);

// The column width (stored units, as COLINFO holds it) that fits the widest text of the column's
// cells (0-based column), at most 255 characters. Cells of hidden rows and cells of merged areas
// do not count; a formula is evaluated, and one that fails or faults counts as empty. 0 when no
// cell has a text, or for a column outside the sheet.
[[nodiscard]] int AutoFitWidth(IXLSWorksheet& sheet, int col);
// Stores AutoFitWidth as the column's width (its format and hidden flag stay). A column without
// a text to fit keeps its width. xrFailed for a column outside the sheet.
[[nodiscard]] int AutoFitColumn(IXLSWorksheet& sheet, int col);
// AutoFitColumn for each column of firstCol..lastCol inside the sheet.
void AutoFitColumns(IXLSWorksheet& sheet, int firstCol, int lastCol);

} // namespace xls
