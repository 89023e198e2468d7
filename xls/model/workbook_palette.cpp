// The workbook's colour palette as IXLSBook hands it out: positions 0..7 are the format's fixed
// colours, 8..63 the workbook's own, which a PALETTE record or a caller may change.
#include "xls/model/workbook.h"

#include "xls/model/vxlsxf.h"

namespace xls {

namespace {
constexpr int FirstOwnColor = 8;
} // namespace

std::uint32_t TXLSWorkbook::PaletteColor(int index) {
    // 64 and 65 (the system's window text and background) and anything else outside the table
    // have no colour of their own: the answer says so rather than passing for black.
    if (index < 0 || index >= TXLSPalette::EntryCount) {
        return XLSNoColor;
    }
    return FPalette.Entry(index);
}

int TXLSWorkbook::SetPaletteColor(int index, std::uint32_t rgb) {
    // The first eight colours are not stored in a file (PALETTE holds 8..63 only), so a change to
    // them could not survive a save; a value with a high byte is no 0x00BBGGRR colour.
    if (index < FirstOwnColor || index >= TXLSPalette::EntryCount || rgb > 0xFFFFFFu) {
        return xrFailed;
    }
    FPalette.SetColor(index - (FirstOwnColor - 1), rgb);
    return xrOk;
}

void TXLSWorkbook::ResetPalette() {
    FPalette.Reset();
}

} // namespace xls
