// Hyperlink editing on a sheet's link list.
#include "xls/model/hyperlinks.h"

#include "xls/model/workbook.h"

#include <algorithm>

namespace xls {

namespace {

// Edits a sheet's hyperlink list in place. Adding a link first removes every link whose rectangle
// overlaps the new area, so a cell carries one link, then appends the new one. Removing links
// keeps the rest in order and renumbers them, so Index stays 1 to n in list order. Listing copies
// the matching links and leaves the list unchanged, and each range overload passes its range's
// sheet and area on.
bool Overlaps(const TXLSCustomHyperlink& link, const TXLSArea& area) {
    return link.FirstRow <= area.LastRow && area.FirstRow <= link.LastRow &&
           link.FirstColumn <= area.LastCol && area.FirstCol <= link.LastColumn;
}

// Areas are 0-based and inclusive, so FirstRow equal to LastRow is a single row; a reversed area
// fails.
bool ValidArea(const TXLSArea& a) {
    return a.FirstRow >= 0 && a.FirstCol >= 0 && a.FirstRow <= a.LastRow &&
           a.FirstCol <= a.LastCol && a.LastRow <= XLSMaxRow && a.LastCol <= XLSMaxCol;
}

bool IsSchemeChar(char16_t c, bool first) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

void Renumber(std::vector<TXLSCustomHyperlink>& links) {
    for (std::size_t i = 0; i < links.size(); ++i) {
        links[i].Index = static_cast<int>(i) + 1;
    }
}

} // namespace

std::uint8_t HyperlinkKindOf(std::u16string_view address) {
    if (address.empty()) {
        return 3;
    }
    // A scheme has at least two characters, so a drive letter ("C:\...") stays a file.
    const std::size_t colon = address.find(u':');
    if (colon != std::u16string_view::npos && colon >= 2) {
        bool scheme = true;
        for (std::size_t i = 0; i < colon && scheme; ++i) {
            scheme = IsSchemeChar(address[i], i == 0);
        }
        if (scheme) {
            return 0;
        }
    }
    return 2;
}

int AddHyperlink(IXLSWorksheet& sheet, const TXLSArea& area, const TXLSHyperlinkTarget& target) {
    // Every check runs before anything is removed, so a refused link leaves the list as it was.
    if (!ValidArea(area) || (target.Address.empty() && target.Location.empty())) {
        return xrFailed;
    }
    for (const std::u16string* text :
         {&target.Address, &target.Location, &target.Tooltip, &target.Description}) {
        if (text->size() > MaxHyperlinkText) {
            return xrFailed;
        }
    }
    (void)RemoveHyperlinks(sheet, area);
    TXLSCustomHyperlink link;
    link.LinkKind = HyperlinkKindOf(target.Address);
    link.FirstRow = area.FirstRow;
    link.LastRow = area.LastRow;
    link.FirstColumn = area.FirstCol;
    link.LastColumn = area.LastCol;
    link.Address = target.Address;
    link.Location = target.Location;
    link.Tooltip = target.Tooltip;
    link.Description = target.Description;
    auto& links = sheet.Hyperlinks();
    link.Index = static_cast<int>(links.size()) + 1;
    links.push_back(std::move(link));
    return xrOk;
}

int AddHyperlink(IXLSRange& range, const TXLSHyperlinkTarget& target) {
    return AddHyperlink(range.Sheet(), range.Area(), target);
}

int RemoveHyperlinks(IXLSWorksheet& sheet, const TXLSArea& area) {
    auto& links = sheet.Hyperlinks();
    // remove_if keeps the surviving links in their order and gathers the removed ones after kept,
    // so their count is end minus kept.
    const auto kept = std::remove_if(links.begin(), links.end(),
                                     [&](const auto& link) { return Overlaps(link, area); });
    const auto removed = static_cast<int>(links.end() - kept);
    links.erase(kept, links.end());
    // When nothing was removed, the numbers are already 1 to n.
    if (removed > 0) {
        Renumber(links);
    }
    return removed;
}

int RemoveHyperlinks(IXLSRange& range) {
    return RemoveHyperlinks(range.Sheet(), range.Area());
}

std::vector<TXLSCustomHyperlink> HyperlinksIn(IXLSWorksheet& sheet, const TXLSArea& area) {
    std::vector<TXLSCustomHyperlink> found;
    for (const TXLSCustomHyperlink& link : sheet.Hyperlinks()) {
        if (Overlaps(link, area)) {
            found.push_back(link);
        }
    }
    return found;
}

std::vector<TXLSCustomHyperlink> HyperlinksIn(IXLSRange& range) {
    return HyperlinksIn(range.Sheet(), range.Area());
}

} // namespace xls
