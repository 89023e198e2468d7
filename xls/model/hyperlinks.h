// Editing a sheet's hyperlinks: add one on a cell or a range, remove those on a range, list
// them. The links live in the sheet's list that the reader fills (TXLSCustomHyperlink), where a
// writer finds them.
#pragma once

#include "xls/model/cellref.h"
#include "xls/model/sheetsettings.h"

#include <string>
#include <vector>

namespace xls {

class IXLSRange;
class IXLSWorksheet;

// What a new link points at and shows. With an address the link goes there: a web or mail
// address when it starts with a scheme ("http:", "mailto:", ...), else a file; a location
// ("Sheet2!B3") then names a place inside the target. Without an address the location is a
// place in this workbook and must be given.
struct TXLSHyperlinkTarget {
    std::u16string Address;
    std::u16string Location;
    std::u16string Tooltip;
    std::u16string Description;
};

// Texts longer than this are refused: the records keep to it, as the spreadsheet does.
inline constexpr std::size_t MaxHyperlinkText = 255;

// The kind a link with this address gets: 0 a URL (the address has a scheme of two or more
// letters, digits, "+", "-" or "." starting with a letter, then ":"), 2 a file, 3 a location
// only (no address).
[[nodiscard]] std::uint8_t HyperlinkKindOf(std::u16string_view address);

// Adds a link over the area (0-based, inside the sheet, not reversed) to the end of the sheet's
// list. A cell holds one link: links overlapping the area are removed first. xrFailed, and the
// list unchanged, for a bad area, a link without address and location, or a text longer than
// MaxHyperlinkText.
[[nodiscard]] int AddHyperlink(IXLSWorksheet& sheet, const TXLSArea& area,
                               const TXLSHyperlinkTarget& target);
[[nodiscard]] int AddHyperlink(IXLSRange& range, const TXLSHyperlinkTarget& target);
// Removes every link that overlaps the area; answers how many went. The others keep their order
// and are numbered again (Index 1, 2, ...).
int RemoveHyperlinks(IXLSWorksheet& sheet, const TXLSArea& area);
int RemoveHyperlinks(IXLSRange& range);
// Copies of the links that overlap the area, in list order.
[[nodiscard]] std::vector<TXLSCustomHyperlink> HyperlinksIn(IXLSWorksheet& sheet,
                                                            const TXLSArea& area);
[[nodiscard]] std::vector<TXLSCustomHyperlink> HyperlinksIn(IXLSRange& range);

} // namespace xls
