// Editing a sheet's page setup: margins, orientation, paper, scale or fit to pages, header and
// footer, each checked against what the print records (margins, SETUP, HEADER, FOOTER) can hold.
#include "xls/model/sheetsettings.h"

#include "xls/base/xlsresult.h"

#include <cmath>

namespace xls {

namespace {

constexpr std::size_t MaxHeaderLength = 255; // characters of a HEADER or FOOTER record
constexpr int MaxFitPages = 32767;

bool ValidMargin(double inches) {
    return std::isfinite(inches) && inches >= 0;
}

// A section keeps its own codes but must not open another section ("&&" is a literal ampersand),
// and must not end in "&": the next section's code would follow it, and a reader takes a code
// right after an "&" as literal text.
bool ValidSection(std::u16string_view section) {
    if (!section.empty() && section.back() == u'&') {
        return false;
    }
    for (std::size_t i = 0; i < section.size(); ++i) {
        if (section[i] != u'&') {
            continue;
        }
        const char16_t code = section[i + 1];
        if (code == u'L' || code == u'C' || code == u'R') {
            return false;
        }
        ++i; // the code character, or the second "&" of a literal ampersand
    }
    return true;
}

std::u16string Compose(std::u16string_view left, std::u16string_view center,
                       std::u16string_view right) {
    // Empty sections are left out: a reader takes an empty section as none and keeps its code
    // in the section before.
    std::u16string text;
    const std::pair<std::u16string_view, std::u16string_view> sections[] = {
        {u"&L", left}, {u"&C", center}, {u"&R", right}};
    for (const auto& [code, section] : sections) {
        if (!section.empty()) {
            text += code;
            text += section;
        }
    }
    return text;
}

bool ValidSections(std::u16string_view left, std::u16string_view center,
                   std::u16string_view right) {
    return ValidSection(left) && ValidSection(center) && ValidSection(right) &&
           Compose(left, center, right).size() <= MaxHeaderLength;
}

} // namespace

int TXLSPageSetup::SetMargins(double left, double right, double top, double bottom) {
    if (!ValidMargin(left) || !ValidMargin(right) || !ValidMargin(top) || !ValidMargin(bottom)) {
        return xrFailed;
    }
    LeftMargin = left;
    RightMargin = right;
    TopMargin = top;
    BottomMargin = bottom;
    return xrOk;
}

int TXLSPageSetup::SetHeaderFooterMargins(double header, double footer) {
    if (!ValidMargin(header) || !ValidMargin(footer)) {
        return xrFailed;
    }
    HeaderMargin = header;
    FooterMargin = footer;
    return xrOk;
}

int TXLSPageSetup::SetOrientation(int orientation) {
    if (orientation != 1 && orientation != 2) {
        return xrFailed;
    }
    Orientation = orientation;
    return xrOk;
}

int TXLSPageSetup::SetPaperSize(int paperSize) {
    if (paperSize < 0 || paperSize > 0xFFFF) {
        return xrFailed;
    }
    PaperSize = paperSize;
    return xrOk;
}

int TXLSPageSetup::SetZoom(int percent) {
    if (percent < 10 || percent > 400) {
        return xrFailed;
    }
    Zoom = percent;
    FitToPages = false;
    return xrOk;
}

int TXLSPageSetup::SetFitToPages(int wide, int tall) {
    if (wide < 0 || tall < 0 || wide > MaxFitPages || tall > MaxFitPages ||
        (wide == 0 && tall == 0)) {
        return xrFailed;
    }
    FitToPagesWide = wide;
    FitToPagesTall = tall;
    FitToPages = true;
    return xrOk;
}

int TXLSPageSetup::SetHeader(std::u16string_view left, std::u16string_view center,
                             std::u16string_view right) {
    if (!ValidSections(left, center, right)) {
        return xrFailed;
    }
    LeftHeader.assign(left);
    CenterHeader.assign(center);
    RightHeader.assign(right);
    return xrOk;
}

int TXLSPageSetup::SetFooter(std::u16string_view left, std::u16string_view center,
                             std::u16string_view right) {
    if (!ValidSections(left, center, right)) {
        return xrFailed;
    }
    LeftFooter.assign(left);
    CenterFooter.assign(center);
    RightFooter.assign(right);
    return xrOk;
}

std::u16string TXLSPageSetup::HeaderText() const {
    return Compose(LeftHeader, CenterHeader, RightHeader);
}

std::u16string TXLSPageSetup::FooterText() const {
    return Compose(LeftFooter, CenterFooter, RightFooter);
}

} // namespace xls
