// Workbook-globals records: sheets, fonts, number formats, cell formats, styles, colours, window
// settings, protection, external sheet references and the shared string table.
//
// Formats are not decoded here: FONT and XF records are handed to the format list, which builds
// its keys from the record bytes, at the index the file gives them (the n-th XF record is XF n).
#include "xls/base/biffrecords.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/model/vxlsxf.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsExtern.h"
#include "xls/read/xlsread.h"

namespace xls {

int TXLSReader::ReadGlobalsRecord(std::uint16_t type, const TXLSBlobArray& group) {
    const TXLSBlobView* first = group.Get(0);
    if (first == nullptr) {
        return xrOk;
    }
    const TXLSBlobView& r = *first;
    switch (type) {
    case rtProtect:
        ReadWorkbookProtect(r);
        break;
    case rtPassword:
        ReadWorkbookPassword(r);
        break;
    case rtExternSheet:
        ReadExternSheet(r);
        break;
    case rtFont:
        return ReadFont(r);
    case rtWindow1:
        ReadWindow1(r);
        break;
    case rtBoundSheet:
        ReadBoundSheet(r);
        break;
    case rtPalette:
        ReadPalette(r);
        break;
    case rtXF:
        ReadXF(r);
        break;
    case rtSST:
        return ReadSST(group);
    case rtStyle:
        ReadStyle(r);
        break;
    case rtFormat:
        ReadFormat(r);
        break;
    case rtDateMode:
        ReadDateMode(r);
        break;
    case rtFilePass:
        // Every record after FILEPASS is encrypted: its bytes would be read as garbage cells and
        // formats. The file cannot be read; say so instead of filling the workbook with noise.
        return xrFailed;
    default: // CODEPAGE, NAME, SUPBOOK, EXTERNNAME and the rest: not read
        break;
    }
    return xrOk;
}

int TXLSReader::ReadFont(const TXLSBlobView& r) {
    // A malformed FONT record (shorter than 15 bytes, or a name that does not end exactly at the
    // record's end) keeps the default font at its position and ends the read.
    const int result =
        FWorkbook.XFList().Fonts().SetFontFromRecord(FontCount, r.Bytes(), BiffVersion);
    ++FontCount;
    return result == xrOk ? xrOk : xrFailed;
}

void TXLSReader::ReadXF(const TXLSBlobView& r) {
    // Missing bytes of a short XF read as 0, so that the XF records after it keep their indices.
    FWorkbook.XFList().SetXFFromRecord(XFCount, r.Bytes(), BiffVersion);
    ++XFCount;
}

void TXLSReader::ReadFormat(const TXLSBlobView& r) {
    // Format index (0), then the text: an 8-bit count before BIFF8, a 16-bit count and a flags
    // byte in BIFF8.
    if (r.Length() < 3) {
        return;
    }
    std::size_t position = 2;
    const std::u16string text =
        Biff8() ? r.ReadString(position, false, true) : r.ReadString(position, true, false);
    FWorkbook.XFList().NumberFormats().SetString(r.GetWord(0), text);
}

void TXLSReader::ReadStyle(const TXLSBlobView& r) {
    // Word at 0: XF index in bits 0-11, built-in flag in bit 15. A built-in style has its number
    // at 2; a user-defined style its name at 2 (an 8-bit count and 8-bit characters before BIFF8;
    // in BIFF8 a 16-bit count, a flags byte at 4 and the characters from 5).
    if (r.Length() < 3) {
        return;
    }
    const std::uint16_t field = r.GetWord(0);
    const int xf = field & 0x0FFF;
    TXLSStyles& styles = FWorkbook.XFList().Styles();
    if ((field & 0x8000u) != 0) {
        (void)styles.AddBuiltInStyle(r.GetByte(2), xf);
        return;
    }
    std::u16string name;
    if (Biff8()) {
        const std::size_t count = r.GetWord(2);
        name = r.GetByte(4) == 1 ? r.GetWideString(5, 2 * count)
                                 : AnsiToWide(r.GetAnsiString(5, count));
    } else {
        name = AnsiToWide(r.GetAnsiString(3, r.GetByte(2)));
    }
    if (!name.empty()) {
        (void)styles.AddNamedStyle(name, xf);
    }
}

void TXLSReader::ReadPalette(const TXLSBlobView& r) {
    // A count, then 4-byte entries (red, green, blue, unused); colour i (from 1) replaces palette
    // entry i + 7. Only the entries inside the record are taken.
    if (r.Length() < 2) {
        return;
    }
    const std::size_t count =
        std::min<std::size_t>(r.GetWord(0), (r.Length() - std::size_t{2}) / 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 + 4 * i;
        const std::uint32_t rgb = r.GetByte(at) + (std::uint32_t{r.GetByte(at + 1)} << 8) +
                                  (std::uint32_t{r.GetByte(at + 2)} << 16);
        // Colour i + 1 -> entry i + 8; a colour beyond the 56th is refused and ignored.
        (void)FWorkbook.SetPaletteColor(static_cast<int>(i) + 8, rgb);
    }
}

void TXLSReader::ReadBoundSheet(const TXLSBlobView& r) {
    // Stream position (0) and visibility (4) are not read: worksheet substreams are matched to
    // sheets by order. Kind (5): only worksheets (0) become sheets. Name at 6: an 8-bit count,
    // and a flags byte in BIFF8. Every BOUNDSHEET takes the next sheet number of 3-D references,
    // the worksheet's position or none.
    if (r.Length() < 7 || r.GetByte(5) != 0) {
        FSheetNumbers.Add(0);
        return;
    }
    std::size_t position = 6;
    const std::u16string name = r.ReadString(position, true, Biff8());
    // The sheet receives a generated name first; an invalid or repeated name leaves it in place.
    IXLSWorksheet* sheet = FWorkbook.WorkSheets().Add();
    if (sheet != nullptr) {
        sheet->SetName(name);
    }
    FSheetNumbers.Add(sheet != nullptr ? sheet->Position() : 0);
}

void TXLSReader::ReadWindow1(const TXLSBlobView& r) {
    if (r.Length() < 16) {
        return;
    }
    ActiveTab = r.GetWord(10);
    FirstVisibleTab = r.GetWord(12);
}

void TXLSReader::ReadDateMode(const TXLSBlobView& r) {
    // DATEMODE: a word, 1 when the workbook counts its dates from 1904. Values stay as stored;
    // only the text a date format shows depends on it.
    if (r.Length() >= 2) {
        FWorkbook.SetDateSystem(r.GetWord(0) == 1 ? TXLSDateSystem::ds1904
                                                  : TXLSDateSystem::ds1900);
    }
}

void TXLSReader::ReadWorkbookProtect(const TXLSBlobView& r) {
    if (r.Length() >= 2 && r.GetWord(0) == 1) {
        FWorkbook.Protection().Protected = true;
    }
}

void TXLSReader::ReadWorkbookPassword(const TXLSBlobView& r) {
    if (r.Length() < 2) {
        return;
    }
    TXLSProtection& protection = FWorkbook.Protection();
    protection.PasswordHash = r.GetWord(0);
    if (protection.PasswordHash != 0) {
        protection.Protected = true;
    }
}

void TXLSReader::ReadExternSheet(const TXLSBlobView& r) {
    // Only the record itself is read, not its CONTINUE records; BIFF5 files are ignored there.
    if (TXLSExternSheet* table = FWorkbook.ExternSheet()) {
        (void)table->ReadExternSheet(r.Bytes(), BiffVersion);
    }
}

} // namespace xls
