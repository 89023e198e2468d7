// Worksheet records: cells, rows and columns, view and print settings, protection, merged areas,
// notes (with the tracker that collects BIFF8 text-box texts) and hyperlinks.
//
// Every handler reads only inside its record: a record too short for the fixed fields a handler
// needs is skipped, and counts inside a record are bounded by the bytes that back them. No
// handler can stop the read.
#include "xls/base/biffrecords.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <cmath>

namespace xls {

namespace {

// Rows are 16-bit in every record and always fit; columns above 255 store nothing.
bool ColumnFits(unsigned col) {
    return col <= static_cast<unsigned>(XLSMaxCol);
}

int AsInt(std::uint32_t v) {
    return static_cast<int>(v);
}

} // namespace

int TXLSReader::ReadSheetRecord(std::uint16_t type, const TXLSBlobArray& group) {
    const TXLSBlobView* first = group.Get(0);
    if (first == nullptr) {
        return xrOk;
    }
    const TXLSBlobView& r = *first;
    // A worksheet substream beyond the sheets that BOUNDSHEET records created is read with all
    // its records ignored. Cells and rows go by the list the reader's shortcut for cells uses too
    // (ReadCellRecord); every other record is handled here.
    IXLSWorksheet* sheet = CurrentSheet();
    if (sheet != nullptr && !ReadCellRecord(*sheet, type, r)) {
        IXLSWorksheet& s = *sheet;
        switch (type) {
        case rtProtect:
            ReadSheetProtect(s, r);
            break;
        case rtPassword:
            ReadSheetPassword(s, r);
            break;
        case rtHeader:
            ReadHeaderFooter(s, false, r);
            break;
        case rtFooter:
            ReadHeaderFooter(s, true, r);
            break;
        case rtVerticalPageBreaks:
            ReadPageBreaks(s, false, r);
            break;
        case rtHorizontalPageBreaks:
            ReadPageBreaks(s, true, r);
            break;
        case rtNote:
            ReadNote(s, r);
            break;
        case rtSelection:
            ReadSelection(s, r);
            break;
        case rtLeftMargin:
        case rtRightMargin:
        case rtTopMargin:
        case rtBottomMargin:
            ReadMargin(s, type, r);
            break;
        case rtPrintHeaders:
        case rtPrintGridlines:
        case rtHCenter:
        case rtVCenter:
            ReadPrintFlag(s, type, r);
            break;
        case rtPane:
            ReadPane(s, r);
            break;
        case rtDefColWidth:
            ReadDefColWidth(s, r);
            break;
        case rtColInfo:
            ReadColInfo(s, r);
            break;
        case rtWsBool:
            ReadWsBool(r);
            break;
        case rtStandardWidth:
            ReadStandardWidth(s, r);
            break;
        case rtScl:
            ReadScl(s, r);
            break;
        case rtSetup:
            ReadSetup(s, r);
            break;
        case rtRString:
            ReadRString(s, r);
            break;
        case rtMergedCells:
            ReadMergedCells(s, r);
            break;
        case rtHLink:
            ReadHLink(s, group);
            break;
        case rtDefaultRowHeight:
            ReadDefaultRowHeight(s, r);
            break;
        case rtWindow2:
            ReadWindow2(s, r);
            break;
        case rtHLinkTooltip:
            ReadHLinkTooltip(s, r);
            break;
        default: // BOOLERR, STRING, ARRAY, SHRFMLA, TABLE, DIMENSIONS and the rest: not read
            break;
        }
    }
    // Most records are cells, which neither start nor continue a note's text box.
    if (NoteState != 0 || type == rtMsoDrawing) {
        TrackTextObjects(type, group);
    }
    return xrOk;
}

// ---------------------------------------------------------------------------------------------
// Cells: row (offset 0), column (2), XF index (4), then the value.

void TXLSReader::ReadNumber(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 14 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    sheet.StoreNumber(r.GetWord(0), r.GetWord(2), r.GetDouble(6), r.GetWord(4));
}

void TXLSReader::ReadRK(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 10 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    sheet.StoreNumber(r.GetWord(0), r.GetWord(2), DecodeRK(r.GetLong(6)), r.GetWord(4));
}

void TXLSReader::ReadMulRK(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Entries of 6 bytes (XF index, RK value) from offset 4; the last-column word closes the
    // record and is not read.
    if (r.Length() < 6) {
        return;
    }
    const int row = r.GetWord(0);
    const unsigned firstCol = r.GetWord(2);
    const std::size_t count = (r.Length() - 6u) / 6u;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned col = firstCol + static_cast<unsigned>(i);
        if (!ColumnFits(col)) {
            break;
        }
        sheet.StoreNumber(row, AsInt(col), DecodeRK(r.GetLong(6 + 6 * i)), r.GetWord(4 + 6 * i));
    }
}

void TXLSReader::ReadBlank(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 6 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    sheet.StoreBlank(r.GetWord(0), r.GetWord(2), r.GetWord(4));
}

void TXLSReader::ReadMulBlank(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 6) {
        return;
    }
    const int row = r.GetWord(0);
    const unsigned firstCol = r.GetWord(2);
    const std::size_t count = (r.Length() - 6u) / 2u;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned col = firstCol + static_cast<unsigned>(i);
        if (!ColumnFits(col)) {
            break;
        }
        sheet.StoreBlank(row, AsInt(col), r.GetWord(4 + 2 * i));
    }
}

void TXLSReader::ReadLabel(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Character count at 6. BIFF5/BIFF7: 8-bit characters from 8. BIFF8: a flags byte at 8 (0:
    // 8-bit, 1: UTF-16, anything else: no usable text) and the characters from 9. Characters
    // beyond the record's end are not there and are left out.
    if (r.Length() < 8 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    // Decoded into the reader's one buffer: a BIFF5 sheet keeps every text in these records.
    const std::size_t count = r.GetWord(6);
    std::u16string& text = FLabelText;
    text.clear();
    if (!Biff8()) {
        r.GetTextInto(8, count, false, text);
    } else {
        const std::uint8_t flags = r.GetByte(8);
        if (flags == 0) {
            r.GetTextInto(9, count, false, text);
        } else if (flags == 1) {
            r.GetTextInto(9, 2 * count, true, text);
        }
    }
    sheet.StoreText(r.GetWord(0), r.GetWord(2), text, r.GetWord(4));
}

void TXLSReader::ReadLabelSST(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // A string number with no string gives the empty text.
    if (r.Length() < 10 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    const std::uint32_t n = r.GetLong(6);
    if (n >= FSSTStart.size()) {
        sheet.StoreText(r.GetWord(0), r.GetWord(2), std::u16string_view(), r.GetWord(4));
        return;
    }
    if (FSSTTableIndex.size() != FSSTStart.size()) {
        PrepareSharedStrings();
    }
    std::int32_t& tableIndex = FSSTTableIndex[n];
    const bool first = tableIndex == 0;
    const int stored = sheet.StoreSharedText(r.GetWord(0), r.GetWord(2), tableIndex, SSTAt(n),
                                             r.GetWord(4), FSSTHash[n]);
    if (stored > 0) {
        tableIndex = stored;
    }
    // Writers list the shared strings in the order cells first use them, so the string after a
    // first use is most likely the next one to be added: its slot in the text index, a cache
    // miss in a big workbook, is fetched while the records in between are read.
    if (first && n + 1 < FSSTHash.size() && FSSTTableIndex[n + 1] == 0) {
        FWorkbook.StringTable().PrefetchSlot(FSSTHash[n + 1]);
    }
}

void TXLSReader::ReadRString(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // The text as in LABEL (16-bit count, a flags byte in BIFF8); the formatting runs after it
    // are not read.
    if (r.Length() < 8 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    std::size_t position = 6;
    const std::u16string text = r.ReadString(position, false, Biff8());
    sheet.StoreText(r.GetWord(0), r.GetWord(2), text, r.GetWord(4));
}

void TXLSReader::ReadFormula(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Row, column, XF; the cached result (offset 6) and the options (14) are not read: a formula's
    // value always comes from evaluating its tokens, whose 16-bit length stands at offset 20.
    if (r.Length() < 22 || !ColumnFits(r.GetWord(2))) {
        return;
    }
    const int row = r.GetWord(0);
    const int col = r.GetWord(2);
    TXLSCalculator* calculator = FWorkbook.EnsureCalculator();
    TXLSFormulaPtr compiled =
        calculator != nullptr ? calculator->CompileTokens(r.Bytes(), 20, BiffVersion) : nullptr;
    sheet.StoreFormula(row, col, std::move(compiled), r.GetWord(4));
}

// ---------------------------------------------------------------------------------------------
// Rows and columns

void TXLSReader::ReadRow(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Row (0), height (6: bit 15 set = default height in bits 0-14), options (12: bit 5 hidden,
    // bit 7 own format, bits 16-27 XF index).
    if (r.Length() < 16) {
        return;
    }
    const std::uint16_t heightField = r.GetWord(6);
    const bool defaultHeight = (heightField & 0x8000u) != 0;
    const int height = defaultHeight ? (heightField & 0x7FFF) : heightField;
    const std::uint32_t options = r.GetLong(12);
    sheet.Rows().SetRow(r.GetWord(0), height, (options & 0x20u) != 0, (options & 0x80u) != 0,
                        AsInt((options >> 16) & 0xFFFu), !defaultHeight);
}

void TXLSReader::ReadColInfo(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // First column (0), last column (2), width (4), XF (6), options (8, bit 0 hidden). Writers put
    // 256 as the last column of a range up to the sheet's edge; columns past 255 are left out.
    if (r.Length() < 10) {
        return;
    }
    const unsigned firstCol = r.GetWord(0);
    const unsigned lastCol = std::min<unsigned>(r.GetWord(2), XLSMaxCol);
    const int width = r.GetWord(4);
    const int xf = r.GetWord(6);
    const bool hidden = (r.GetWord(8) & 0x1u) != 0;
    if (firstCol <= lastCol) {
        sheet.Columns().SetColumns(AsInt(firstCol), AsInt(lastCol), width, xf, hidden);
    }
}

void TXLSReader::ReadDefColWidth(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Width in characters; 296 units of 1/256 character each, kept to 16 bits as the file does.
    if (r.Length() < 2) {
        return;
    }
    const auto units = static_cast<std::uint16_t>(r.GetWord(0) * 296u);
    sheet.SetDefaultColumnWidth(WidthToChars(units));
}

void TXLSReader::ReadStandardWidth(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 2) {
        return;
    }
    sheet.SetDefaultColumnWidth(WidthToChars(r.GetWord(0)));
}

void TXLSReader::ReadDefaultRowHeight(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 4 || r.GetWord(2) == 0) {
        return;
    }
    sheet.SetDefaultRowHeight(TwipsToPoints(r.GetWord(2)));
}

// ---------------------------------------------------------------------------------------------
// View

void TXLSReader::ReadWindow2(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Options (0: bit 1 gridlines, bit 3 frozen panes, bit 9 selected), top row (2), left
    // column (4).
    if (r.Length() < 6) {
        return;
    }
    const std::uint16_t options = r.GetWord(0);
    sheet.View().ShowGridlines = (options & 0x0002u) != 0;
    PanesFrozen = (options & 0x0008u) != 0;
    sheet.SetSelected((options & 0x0200u) != 0);
    sheet.View().FirstVisibleRow = r.GetWord(2);
    if (ColumnFits(r.GetWord(4))) {
        sheet.View().FirstVisibleCol = r.GetWord(4);
    }
}

void TXLSReader::ReadPane(IXLSWorksheet& sheet, const TXLSBlobView& r) const {
    // x (0), y (2), top row (4), left column (6). Frozen panes count rows and columns; split
    // panes are positions in twips (y) and 1/20 of a point on the column scale (x).
    if (r.Length() < 8) {
        return;
    }
    const int x = r.GetWord(0);
    const int y = r.GetWord(2);
    const int topRow = r.GetWord(4);
    const int leftCol = r.GetWord(6);
    if (PanesFrozen) {
        sheet.FreezePanes(y, x, topRow, leftCol);
    } else {
        sheet.SplitPanes(topRow, leftCol, static_cast<float>(y - 255) / 20.0f,
                         static_cast<float>(x - 390) / 113.879f);
    }
}

void TXLSReader::ReadSelection(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Pane (0), active cell (1, 3), index of the active area (5), area count (7), then 6-byte
    // areas from 9: first row, last row (16-bit), first column, last column (8-bit). Only the
    // active area is used, and only when it lies inside the record.
    if (r.Length() < 7) {
        return;
    }
    const std::size_t at = 9 + 6 * std::size_t{r.GetWord(5)};
    if (at + 6 > r.Length()) {
        return;
    }
    const int firstRow = r.GetWord(at);
    int lastRow = r.GetWord(at + 2);
    if (firstRow == 0 && lastRow == 0x3FFF) {
        lastRow = XLSMaxRow; // a whole-column selection written by older versions
    }
    sheet.View().Selection = {firstRow, r.GetByte(at + 4), lastRow, r.GetByte(at + 5)};
}

void TXLSReader::ReadScl(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 4 || r.GetWord(2) == 0) {
        return;
    }
    const double zoom = std::nearbyint(static_cast<double>(r.GetWord(0)) / r.GetWord(2) * 100.0);
    if (zoom >= 10 && zoom <= 400) {
        sheet.View().Zoom = static_cast<int>(zoom);
    }
}

// ---------------------------------------------------------------------------------------------
// Print settings

void TXLSReader::ReadMargin(IXLSWorksheet& sheet, std::uint16_t type, const TXLSBlobView& r) {
    if (r.Length() < 8) {
        return;
    }
    const double inches = r.GetDouble(0);
    TXLSPageSetup& setup = sheet.PageSetup();
    switch (type) {
    case rtLeftMargin:
        setup.LeftMargin = inches;
        break;
    case rtRightMargin:
        setup.RightMargin = inches;
        break;
    case rtTopMargin:
        setup.TopMargin = inches;
        break;
    default:
        setup.BottomMargin = inches;
        break;
    }
}

void TXLSReader::ReadPrintFlag(IXLSWorksheet& sheet, std::uint16_t type, const TXLSBlobView& r) {
    if (r.Length() < 2) {
        return;
    }
    const bool on = r.GetWord(0) == 1;
    TXLSPageSetup& setup = sheet.PageSetup();
    switch (type) {
    case rtPrintHeaders:
        setup.PrintHeadings = on;
        break;
    case rtPrintGridlines:
        setup.PrintGridlines = on;
        break;
    case rtHCenter:
        setup.CenterHorizontally = on;
        break;
    default:
        setup.CenterVertically = on;
        break;
    }
}

void TXLSReader::ReadWsBool(const TXLSBlobView& r) {
    if (r.Length() < 2) {
        return;
    }
    FitToPage = (r.GetWord(0) & 0x0100u) != 0;
}

void TXLSReader::ReadSetup(IXLSWorksheet& sheet, const TXLSBlobView& r) const {
    // Paper size (0), scale (2), fit width (6), fit height (8), options (10: bit 1 portrait),
    // header margin (16) and footer margin (24) as doubles.
    if (r.Length() < 32) {
        return;
    }
    TXLSPageSetup& setup = sheet.PageSetup();
    setup.PaperSize = r.GetWord(0);
    setup.Zoom = r.GetWord(2);
    setup.FitToPagesWide = r.GetWord(6);
    setup.FitToPagesTall = r.GetWord(8);
    setup.Orientation = (r.GetWord(10) & 0x0002u) != 0 ? 1 : 2;
    setup.HeaderMargin = r.GetDouble(16);
    setup.FooterMargin = r.GetDouble(24);
    // The scale gives way to the page counts when WSBOOL asked to fit the sheet to pages.
    setup.FitToPages = FitToPage;
}

TXLSReader::THeaderSections TXLSReader::SplitHeaderFooter(std::u16string_view text) {
    // Takes the section after the first code "&X" that is not itself preceded by "&" (an "&&"
    // is a literal ampersand); the text before the code stays for the next search, but only when
    // the section found is not empty.
    const auto takeSection = [](std::u16string_view& s, char16_t code) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = s.find(std::u16string_view{u"&"}, from);
            if (at == std::u16string_view::npos || at + 1 >= s.size()) {
                return std::u16string();
            }
            if (s[at + 1] != code) {
                from = at + 1;
                continue;
            }
            if (at > 0 && s[at - 1] == u'&') {
                from = at + 2;
                continue;
            }
            std::u16string section(s.substr(at + 2));
            if (!section.empty()) {
                s = s.substr(0, at);
            }
            return section;
        }
    };
    THeaderSections sections;
    std::u16string_view rest = text;
    sections.Right = takeSection(rest, u'R');
    sections.Centre = takeSection(rest, u'C');
    sections.Left = takeSection(rest, u'L');
    return sections;
}

void TXLSReader::ReadHeaderFooter(IXLSWorksheet& sheet, bool footer, const TXLSBlobView& r) {
    std::size_t position = 0;
    const std::u16string text =
        Biff8() ? r.ReadString(position, false, true) : r.ReadString(position, true, false);
    THeaderSections sections = SplitHeaderFooter(text);
    TXLSPageSetup& setup = sheet.PageSetup();
    if (footer) {
        setup.LeftFooter = std::move(sections.Left);
        setup.CenterFooter = std::move(sections.Centre);
        setup.RightFooter = std::move(sections.Right);
    } else {
        setup.LeftHeader = std::move(sections.Left);
        setup.CenterHeader = std::move(sections.Centre);
        setup.RightHeader = std::move(sections.Right);
    }
}

void TXLSReader::ReadPageBreaks(IXLSWorksheet& sheet, bool horizontal, const TXLSBlobView& r) {
    // A count, then entries of 2 bytes (BIFF5/BIFF7) or 6 bytes (BIFF8) whose first word is the
    // row (or column) the break comes before; only entries inside the record are taken.
    if (r.Length() < 2) {
        return;
    }
    const std::size_t size = Biff8() ? 6 : 2;
    const std::size_t count =
        std::min<std::size_t>(r.GetWord(0), (r.Length() - std::size_t{2}) / size);
    std::vector<int>& breaks =
        horizontal ? sheet.PageSetup().RowBreaks : sheet.PageSetup().ColBreaks;
    for (std::size_t i = 0; i < count; ++i) {
        const int at = r.GetWord(2 + size * i);
        if (!horizontal && !ColumnFits(static_cast<unsigned>(at))) {
            continue;
        }
        breaks.push_back(at);
    }
}

// ---------------------------------------------------------------------------------------------
// Protection

void TXLSReader::ReadSheetProtect(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() >= 2 && r.GetWord(0) == 1) {
        sheet.Protection().Protected = true;
    }
}

void TXLSReader::ReadSheetPassword(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    if (r.Length() < 2) {
        return;
    }
    TXLSProtection& protection = sheet.Protection();
    protection.PasswordHash = r.GetWord(0);
    if (protection.PasswordHash != 0) {
        protection.Protected = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Merged cells, notes, hyperlinks

void TXLSReader::ReadMergedCells(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // A count, then 8-byte entries: first row, last row, first column, last column.
    if (r.Length() < 2) {
        return;
    }
    const std::size_t count =
        std::min<std::size_t>(r.GetWord(0), (r.Length() - std::size_t{2}) / 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 + 8 * i;
        const unsigned firstCol = r.GetWord(at + 4);
        const unsigned lastCol = r.GetWord(at + 6);
        if (!ColumnFits(firstCol) || !ColumnFits(lastCol)) {
            continue;
        }
        sheet.MergeArea(r.GetWord(at), AsInt(firstCol), r.GetWord(at + 2), AsInt(lastCol), false);
    }
}

void TXLSReader::ReadNote(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // BIFF8: row (0), column (2), drawing object id (6); the text was collected from the text
    // box drawn for that object. BIFF5/BIFF7: row, column, then the text itself at 4.
    if (r.Length() < (Biff8() ? 8u : 6u) || !ColumnFits(r.GetWord(2))) {
        return;
    }
    std::u16string text;
    if (Biff8()) {
        text = NoteTexts.GetItem(r.GetWord(6));
    } else {
        std::size_t position = 4;
        text = r.ReadString(position, false, false);
    }
    if (TXLSComment* comment = sheet.ForceComment(r.GetWord(0), r.GetWord(2))) {
        comment->Text = std::move(text);
    }
}

void TXLSReader::TrackTextObjects(std::uint16_t type, const TXLSBlobArray& group) {
    // In BIFF8 a note's text lives in a text box drawn before the NOTE record: an MSODRAWING
    // record, the OBJ record of the note (its object id), an MSODRAWING holding the client text
    // box (record header 0xF00D0000), then a TXO whose first CONTINUE record holds a flags byte and
    // the characters.
    if (!Biff8()) {
        return;
    }
    const TXLSBlobView& r = *group.Get(0);
    switch (NoteState) {
    case 0:
        if (type == rtMsoDrawing) {
            NoteState = 1;
        }
        break;
    case 1:
        if (type == rtObj && r.Length() >= 10) {
            NoteState = 2;
            NoteObjectId = r.GetWord(6);
        } else if (type != rtMsoDrawing) {
            NoteState = 0;
        }
        break;
    case 2:
        if (type == rtMsoDrawing) {
            NoteState = (r.Length() >= 5 && r.GetLong(0) == 0xF00D0000u) ? 3 : 1;
        } else {
            NoteState = 0;
            NoteObjectId = 0;
        }
        break;
    case 3: {
        const TXLSBlobView* text = group.Get(1);
        if (type == rtTxo && text != nullptr) {
            const std::size_t bytes = text->Length() - std::size_t{1};
            NoteTexts.SetItem(NoteObjectId, (text->GetByte(0) & 0x01u) != 0
                                                ? text->GetWideString(1, bytes)
                                                : AnsiToWide(text->GetAnsiString(1, bytes)));
        }
        NoteState = 0;
        NoteObjectId = 0;
        break;
    }
    default:
        NoteState = 0;
        break;
    }
}

namespace {

// A cursor over an HLINK record that remembers whether any read fell outside it.
class THLinkCursor {
public:
    explicit THLinkCursor(const TXLSBlobView& r) : R(r) {}

    bool Fits(std::uint64_t bytes) const { return P <= R.Length() && bytes <= R.Length() - P; }
    std::uint32_t Long() {
        if (!Fits(4)) {
            Bad = true;
            return 0;
        }
        const std::uint32_t v = R.GetLong(P);
        P += 4;
        return v;
    }
    void Skip(std::uint64_t bytes) {
        if (!Fits(bytes)) {
            Bad = true;
        }
        P += bytes;
    }
    std::u16string Wide(std::uint64_t chars) {
        if (!Fits(2 * chars)) {
            Bad = true;
            return {};
        }
        std::u16string s = R.GetWideString(P, 2 * chars);
        P += 2 * chars;
        return s;
    }
    std::u16string Ansi(std::uint64_t chars) {
        if (!Fits(chars)) {
            Bad = true;
            return {};
        }
        std::u16string s = AnsiToWide(R.GetAnsiString(P, chars));
        P += chars;
        return s;
    }
    // A 32-bit character count that includes a terminating zero, then the UTF-16 characters.
    std::u16string Counted() {
        const std::uint32_t n = Long();
        if (Bad || n == 0) {
            return {};
        }
        std::u16string s = Wide(n - 1u);
        Skip(2);
        return s;
    }

    const TXLSBlobView& R;
    std::uint64_t P = 32;
    bool Bad = false;
};

} // namespace

void TXLSReader::ReadHLink(IXLSWorksheet& sheet, const TXLSBlobArray& group) {
    // Area (0-7), a class id and a version (8-27), option flags (28), then the parts the flags
    // announce. A link whose counts reach beyond the record is dropped whole.
    const TXLSBlobView& r = *group.Get(0);
    if (group.Size() != 1 || r.Length() < 32) {
        return;
    }
    TXLSCustomHyperlink link;
    link.FirstRow = r.GetWord(0);
    link.LastRow = r.GetWord(2);
    link.FirstColumn = r.GetWord(4);
    link.LastColumn = r.GetWord(6);
    const std::uint32_t flags = r.GetLong(28);
    THLinkCursor c(r);
    link.LinkKind = 3;
    if ((flags & 0x14u) == 0x14u) {
        link.Description = c.Counted();
    }
    if ((flags & 0x80u) != 0) {
        link.TargetFrame = c.Counted();
    }
    if ((flags & 0x100u) != 0) {
        link.Address = c.Counted();
        link.LinkKind = 1;
    } else if ((flags & 0x01u) != 0 && c.Fits(16)) {
        const std::uint32_t classId = r.GetLong(static_cast<std::size_t>(c.P));
        if (classId == 0x79EAC9E0u) {
            // URL moniker: a byte count that includes a terminating zero, then UTF-16. Excel
            // counts 24 more bytes after the zero (a serial id, a version, flags): the address
            // ends at the first zero.
            c.Skip(16);
            const std::uint32_t bytes = c.Long();
            if (bytes > 0) {
                if (bytes < 2) {
                    c.Bad = true;
                } else {
                    link.Address = c.Wide(bytes / 2 - 1u);
                    link.Address.resize(std::min(link.Address.size(), link.Address.find(u'\0')));
                    c.Skip(2);
                }
            }
            link.LinkKind = 0;
        } else if (classId == 0x00000303u) {
            // File moniker: up-level count, an 8-bit path with its terminating zero, 24 bytes of
            // fixed fields, then optionally the path again in UTF-16.
            c.Skip(18);
            const std::uint32_t length = c.Long();
            if (length > 0) {
                link.Address = c.Ansi(length - 1u);
                c.Skip(1);
            }
            c.Skip(24);
            const std::uint32_t extra = c.Long();
            if (extra > 0) {
                const std::uint32_t bytes = c.Long();
                c.Skip(2);
                if (bytes > 0) {
                    link.Address = c.Wide(bytes / 2);
                    c.Skip(bytes & 1u);
                }
            }
            link.LinkKind = 2;
        }
    } else if ((flags & 0x01u) != 0) {
        c.Bad = true;
    }
    if ((flags & 0x08u) != 0) {
        link.Location = c.Counted();
    }
    if (c.Bad) {
        return;
    }
    auto& links = sheet.Hyperlinks();
    link.Index = static_cast<int>(links.size()) + 1;
    links.push_back(std::move(link));
}

void TXLSReader::ReadHLinkTooltip(IXLSWorksheet& sheet, const TXLSBlobView& r) {
    // Record id repeated (0), the link's area (2-9), then the tooltip in UTF-16 with a
    // terminating zero.
    auto& links = sheet.Hyperlinks();
    if (links.empty() || r.Length() < 12) {
        return;
    }
    TXLSCustomHyperlink& link = links.back();
    if (!link.Tooltip.empty()) {
        return;
    }
    if (r.GetWord(2) == link.FirstRow && r.GetWord(4) == link.LastRow &&
        r.GetWord(6) == link.FirstColumn && r.GetWord(8) == link.LastColumn) {
        link.Tooltip = r.GetWideString(10, r.Length() - std::size_t{12});
    }
}

} // namespace xls
