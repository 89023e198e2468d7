// One writer per BIFF8 record (see xlswrite_records.h). Layouts are those of the BIFF8 file
// format; each writer names its fields in the comment above it.
#include "xls/write/xlswrite_records.h"

#include "xls/base/codepage.h"
#include "xls/model/cellref.h"
#include "xls/model/sheetsettings.h"
#include "xls/model/vxlsxf.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace xls {

namespace {

std::uint32_t U(int v) {
    return static_cast<std::uint32_t>(v);
}

} // namespace

// ---- numbers -----------------------------------------------------------------------------------

double DecodeRK(std::uint32_t rk) noexcept {
    double value = 0;
    if ((rk & 2u) != 0) {
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
    }
    return (rk & 1u) != 0 ? value / 100.0 : value;
}

bool EncodeRK(double value, std::uint32_t& rk) noexcept {
    // Every candidate is decoded again and kept only when it gives back the very same bits: a
    // reader divides by 100 in double arithmetic, and -0 must keep its sign.
    if (!std::isfinite(value)) {
        return false; // infinities and NaN are no numbers a cell may hold
    }
    const auto same = [value](std::uint32_t candidate) {
        return std::bit_cast<std::uint64_t>(DecodeRK(candidate)) ==
               std::bit_cast<std::uint64_t>(value);
    };
    constexpr double limit = 536870912.0; // 2^29: the integer forms keep 30 signed bits
    const auto integral = [](double x) { return std::isfinite(x) && x == std::trunc(x); };
    if (integral(value) && value >= -limit && value < limit) {
        const std::uint32_t candidate =
            (static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) << 2) | 2u;
        if (same(candidate)) {
            rk = candidate;
            return true;
        }
    }
    const double hundred = value * 100.0;
    if (integral(hundred) && hundred >= -limit && hundred < limit) {
        const std::uint32_t candidate =
            (static_cast<std::uint32_t>(static_cast<std::int32_t>(hundred)) << 2) | 3u;
        if (same(candidate)) {
            rk = candidate;
            return true;
        }
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if ((bits & 0x3FFFFFFFFull) == 0) {
        const auto candidate = static_cast<std::uint32_t>(bits >> 32);
        if (same(candidate)) {
            rk = candidate;
            return true;
        }
    }
    if (std::isfinite(hundred)) {
        const auto hbits = std::bit_cast<std::uint64_t>(hundred);
        if ((hbits & 0x3FFFFFFFFull) == 0) {
            const auto candidate = static_cast<std::uint32_t>(hbits >> 32) | 1u;
            if (same(candidate)) {
                rk = candidate;
                return true;
            }
        }
    }
    return false;
}

// ---- globals -----------------------------------------------------------------------------------

// BOF (0x0809): version 0x0600, substream kind, build 0x0DBB, year 0x07CC, history flags 0,
// lowest version 6.
void WriteBOF(TXLSStreamWriter& w, std::uint16_t kind) {
    w.Begin(rtBOF);
    w.U16(0x0600);
    w.U16(kind);
    w.U16(0x0DBB);
    w.U16(0x07CC);
    w.U32(0);
    w.U32(6);
    w.End();
}

void WriteEOF(TXLSStreamWriter& w) {
    WriteEmpty(w, rtEOF);
}

void WriteWord(TXLSStreamWriter& w, std::uint16_t id, std::uint16_t value) {
    w.Begin(id);
    w.U16(value);
    w.End();
}

void WriteEmpty(TXLSStreamWriter& w, std::uint16_t id) {
    w.Begin(id);
    w.End();
}

// WRITEACCESS (0x005C): the user name as a BIFF8 text, padded with spaces to 112 bytes.
void WriteWriteAccess(TXLSStreamWriter& w, std::u16string_view user) {
    w.Begin(rtWriteAccess);
    w.String16(user.substr(0, 54));
    while (w.BodySize() < 112) {
        w.U8(0x20);
    }
    w.End();
}

// TABID (0x013D): one word per sheet, 1..n.
void WriteTabId(TXLSStreamWriter& w, int sheets) {
    std::vector<std::uint8_t> body;
    for (int i = 1; i <= sheets; ++i) {
        body.push_back(static_cast<std::uint8_t>(i));
        body.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    w.Continued(rtTabId, body, 2);
}

// WINDOW1 (0x003D): position and size in twips, options 0x0038 (scroll bars and tabs shown),
// active sheet, first visible tab, selected tab count, tab bar width in thousandths.
void WriteWindow1(TXLSStreamWriter& w, int activeSheet, int firstVisible) {
    w.Begin(rtWindow1);
    w.U16(0x01E0);
    w.U16(0x001E);
    w.U16(0x3B4C);
    w.U16(0x267F);
    w.U16(0x0038);
    w.U16(U(activeSheet));
    w.U16(U(firstVisible));
    w.U16(1);
    w.U16(600);
    w.End();
}

// FONT (0x0031): height, options (bit 1 italic, 3 strikeout, 4 outline, 5 shadow), colour,
// weight, escapement (1 superscript, 2 subscript), underline, family, character set, 0, name.
// The key holds: height 4, colour 4, bold, italic, strikeout, outline, shadow, underline 2,
// subscript, superscript, family 2, character set 2, then the name.
void WriteFont(TXLSStreamWriter& w, std::u16string_view key) {
    const auto flag = [&](std::size_t at) { return at < key.size() && key[at] == u'1'; };
    std::uint32_t options = 0;
    options |= flag(9) ? 0x02u : 0u;
    options |= flag(10) ? 0x08u : 0u;
    options |= flag(11) ? 0x10u : 0u;
    options |= flag(12) ? 0x20u : 0u;
    const std::uint32_t escapement = (flag(15) ? 2u : 0u) | (flag(16) ? 1u : 0u);
    std::u16string_view name = key.size() > FontKeyDigits ? key.substr(FontKeyDigits) : u"";
    name = name.substr(0, 255);
    w.Begin(rtFont);
    w.U16(HexField(key, 0, 4));
    w.U16(options);
    w.U16(HexField(key, 4, 4));
    w.U16(flag(8) ? 700 : 400);
    w.U16(escapement);
    w.U8(HexField(key, 13, 2));
    w.U8(HexField(key, 17, 2));
    w.U8(HexField(key, 19, 2));
    w.U8(0);
    w.String8(name);
    w.End();
}

// FORMAT (0x041E): format index, then the code as a BIFF8 text.
void WriteFormat(TXLSStreamWriter& w, int index, std::u16string_view text) {
    w.Begin(rtFormat);
    w.U16(U(index));
    w.String16(text.substr(0, 255));
    w.End();
}

// XF (0x00E0), 20 bytes: font index (the file has no font 4, so list positions from 4 on are
// file fonts 5, 6, ...), number format, type and protection with the parent style in bits 4-15,
// alignment, rotation, indent/shrink/direction, used-attribute flags in bits 2-7, border lines and
// colours (32 bits), top/bottom/diagonal colours and fill pattern (32 bits), fill colours.
void WriteXF(TXLSStreamWriter& w, std::u16string_view key) {
    std::uint32_t font = HexField(key, 0, 4);
    if (font >= 4) {
        ++font;
    }
    w.Begin(rtXF);
    w.U16(font);
    w.U16(HexField(key, 4, 4));
    w.U16(HexField(key, 8, 1) | (HexField(key, 9, 4) << 4));
    w.U8(HexField(key, 13, 2));
    w.U8(HexField(key, 15, 2));
    w.U8(HexField(key, 17, 2));
    w.U8(HexField(key, 41, 2) << 2);
    w.U32(HexField(key, 19, 8));
    w.U32(HexField(key, 27, 8) | (HexField(key, 35, 2) << 26));
    w.U16(HexField(key, 37, 4));
    w.End();
}

// STYLE (0x0293): XF index with bit 15 set for a built-in style, its number and level 0xFF; a
// user-defined style has its name as a BIFF8 text instead.
void WriteBuiltInStyle(TXLSStreamWriter& w, int xf, int number) {
    w.Begin(rtStyle);
    w.U16(0x8000u | (U(xf) & 0x0FFFu));
    w.U8(U(number));
    w.U8(0xFF);
    w.End();
}

void WriteNamedStyle(TXLSStreamWriter& w, int xf, std::u16string_view name) {
    w.Begin(rtStyle);
    w.U16(U(xf) & 0x0FFFu);
    w.String16(name.substr(0, 255));
    w.End();
}

// PALETTE (0x0092): 56, then red, green, blue, 0 for colours 8..63.
void WritePalette(TXLSStreamWriter& w, const std::uint32_t* colors56) {
    w.Begin(rtPalette);
    w.U16(56);
    for (int i = 0; i < 56; ++i) {
        w.U32(colors56[i] & 0xFFFFFFu);
    }
    w.End();
}

// BOUNDSHEET (0x0085): stream offset of the sheet's BOF, visible (0), worksheet (0), name with an
// 8-bit count.
std::size_t WriteBoundSheet(TXLSStreamWriter& w, std::u16string_view name) {
    w.Begin(rtBoundSheet);
    const std::size_t offsetAt = w.Position();
    w.U32(0);
    w.U8(0);
    w.U8(0);
    w.String8(name.substr(0, 31));
    w.End();
    return offsetAt;
}

// SUPBOOK (0x01AE) of this workbook: the number of sheets and 0x0401.
void WriteSupBook(TXLSStreamWriter& w, int sheets) {
    w.Begin(rtSupBook);
    w.U16(U(sheets));
    w.U16(0x0401);
    w.End();
}

// EXTERNSHEET (0x0017): a count, then SUPBOOK index (0, this workbook), first and last sheet per
// entry; entries never cut across a CONTINUE.
void WriteExternSheet(TXLSStreamWriter& w,
                      const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries) {
    std::vector<std::uint8_t> body;
    const auto word = [&](std::uint32_t v) {
        body.push_back(static_cast<std::uint8_t>(v));
        body.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    word(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [first, last] : entries) {
        word(0);
        word(first);
        word(last);
    }
    // The first record holds the count and whole entries: 2 + 6 * 1370 bytes; a CONTINUE holds
    // 1370 entries.
    constexpr std::size_t entriesBytes = std::size_t{6} * 1370;
    const std::size_t firstPart = std::min(body.size(), 2 + entriesBytes);
    w.Record(rtExternSheet, std::span(body).first(firstPart));
    if (body.size() > firstPart) {
        std::span<const std::uint8_t> rest(body.data() + firstPart, body.size() - firstPart);
        while (!rest.empty()) {
            const std::size_t n = std::min(rest.size(), entriesBytes);
            w.Record(BiffContinueId, rest.first(n));
            rest = rest.subspan(n);
        }
    }
}

// SST (0x00FC): total text cells, unique strings, then the strings. A string's header and its
// first character always share a record; when the characters go on in a CONTINUE, its body starts
// with a flags byte for them. EXTSST (0x00FF) follows: strings per bucket, then per bucket the
// stream position of its first string and that position's offset in its record.
void WriteSST(TXLSStreamWriter& w, std::uint32_t total,
              const std::vector<std::u16string_view>& texts) {
    const auto unique = static_cast<std::uint32_t>(texts.size());
    const std::uint32_t perBucket = std::max<std::uint32_t>(unique / 128 + 1, 8);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;
    w.Begin(rtSST);
    w.U32(total);
    w.U32(unique);
    for (std::uint32_t i = 0; i < unique; ++i) {
        const std::u16string_view text = texts[i].substr(0, MaxTextLength);
        const bool compressed = Compressible(text);
        const std::size_t charSize = compressed ? 1 : 2;
        if (w.Room() < 3 + (text.empty() ? 0 : charSize)) {
            w.End();
            w.Begin(BiffContinueId);
        }
        if (i % perBucket == 0) {
            buckets.emplace_back(static_cast<std::uint32_t>(w.Position()),
                                 static_cast<std::uint16_t>(w.Position() - w.RecordStart()));
        }
        w.U16(static_cast<std::uint32_t>(text.size()));
        w.U8(compressed ? 0 : 1);
        std::u16string_view rest = text;
        for (;;) {
            const std::size_t fit = std::min(rest.size(), w.Room() / charSize);
            w.Chars(rest.substr(0, fit), compressed);
            rest = rest.substr(fit);
            if (rest.empty()) {
                break;
            }
            w.End();
            w.Begin(BiffContinueId);
            w.U8(compressed ? 0 : 1);
        }
    }
    w.End();

    w.Begin(rtExtSST);
    w.U16(perBucket);
    for (const auto& [position, offset] : buckets) {
        w.U32(position);
        w.U16(offset);
        w.U16(0);
    }
    w.End();
}

// ---- worksheets
// ----------------------------------------------------------------------------------

// CALCMODE automatic, CALCCOUNT 100, REFMODE A1, ITERATION off, DELTA 0.001, SAVERECALC on.
void WriteCalcSettings(TXLSStreamWriter& w) {
    WriteWord(w, rtCalcMode, 1);
    WriteWord(w, rtCalcCount, 100);
    WriteWord(w, rtRefMode, 1);
    WriteWord(w, rtIteration, 0);
    w.Begin(rtDelta);
    w.F64(0.001);
    w.End();
    WriteWord(w, rtSaveRecalc, 1);
}

// DEFAULTROWHEIGHT (0x0225): flags 0, height in twips.
void WriteDefaultRowHeight(TXLSStreamWriter& w, int twips) {
    w.Begin(rtDefaultRowHeight);
    w.U16(0);
    w.U16(U(twips));
    w.End();
}

// WSBOOL (0x0081): 0x04C1, with bit 8 for fit-to-page printing.
void WriteWsBool(TXLSStreamWriter& w, bool fitToPage) {
    WriteWord(w, rtWsBool, static_cast<std::uint16_t>(0x04C1u | (fitToPage ? 0x0100u : 0u)));
}

namespace {

// HEADER/FOOTER text: the sections after their codes &L, &C and &R; "&&" in a section stays as
// it is (a literal ampersand).
std::u16string HeaderText(const std::u16string& left, const std::u16string& centre,
                          const std::u16string& right) {
    std::u16string text;
    if (!left.empty()) {
        text += u"&L" + left;
    }
    if (!centre.empty()) {
        text += u"&C" + centre;
    }
    if (!right.empty()) {
        text += u"&R" + right;
    }
    return text.substr(0, 255);
}

void WriteHeaderFooter(TXLSStreamWriter& w, std::uint16_t id, const std::u16string& text) {
    w.Begin(id);
    if (!text.empty()) {
        w.String16(text);
    }
    w.End();
}

void WritePageBreaks(TXLSStreamWriter& w, std::uint16_t id, std::vector<int> breaks,
                     std::uint16_t spanLast) {
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    breaks.resize(std::min<std::size_t>(breaks.size(), (BiffMaxBody - 2) / 6));
    if (breaks.empty()) {
        return;
    }
    w.Begin(id);
    w.U16(static_cast<std::uint32_t>(breaks.size()));
    for (const int b : breaks) {
        w.U16(U(b));
        w.U16(0);
        w.U16(spanLast);
    }
    w.End();
}

void WriteMargin(TXLSStreamWriter& w, std::uint16_t id, double inches) {
    w.Begin(id);
    w.F64(inches);
    w.End();
}

} // namespace

// The print records in their order: PRINTHEADERS, PRINTGRIDLINES, GRIDSET, GUTS,
// (DEFAULTROWHEIGHT and WSBOOL come from the caller), page breaks, HEADER, FOOTER, HCENTER,
// VCENTER, the four margins, SETUP (paper, scale, first page 1, fit width and height, options
// with bit 1 portrait, 300 dpi twice, header and footer margins, one copy).
void WritePageSetup(TXLSStreamWriter& w, const TXLSPageSetup& setup) {
    WritePageBreaks(w, rtHorizontalPageBreaks, setup.RowBreaks, 255);
    WritePageBreaks(w, rtVerticalPageBreaks, setup.ColBreaks, 65535);
    WriteHeaderFooter(w, rtHeader,
                      HeaderText(setup.LeftHeader, setup.CenterHeader, setup.RightHeader));
    WriteHeaderFooter(w, rtFooter,
                      HeaderText(setup.LeftFooter, setup.CenterFooter, setup.RightFooter));
    WriteWord(w, rtHCenter, setup.CenterHorizontally ? 1 : 0);
    WriteWord(w, rtVCenter, setup.CenterVertically ? 1 : 0);
    WriteMargin(w, rtLeftMargin, setup.LeftMargin);
    WriteMargin(w, rtRightMargin, setup.RightMargin);
    WriteMargin(w, rtTopMargin, setup.TopMargin);
    WriteMargin(w, rtBottomMargin, setup.BottomMargin);
    w.Begin(rtSetup);
    w.U16(U(setup.PaperSize));
    w.U16(U(setup.Zoom));
    w.U16(1);
    w.U16(U(setup.FitToPagesWide));
    w.U16(U(setup.FitToPagesTall));
    w.U16(setup.Orientation == 1 ? 0x0002u : 0u);
    w.U16(300);
    w.U16(300);
    w.F64(setup.HeaderMargin);
    w.F64(setup.FooterMargin);
    w.U16(1);
    w.End();
}

// DEFCOLWIDTH (0x0055): default width in characters; STANDARDWIDTH (0x0099) the exact width in
// 1/256 of a character, which readers that know it prefer.
void WriteDefColWidth(TXLSStreamWriter& w, int width) {
    WriteWord(w, rtDefColWidth, static_cast<std::uint16_t>(std::max(1, (width + 128) / 256)));
    WriteWord(w, rtStandardWidth, static_cast<std::uint16_t>(width));
}

// COLINFO (0x007D): first and last column, width in 1/256 character, XF, options (bit 0
// hidden), 0.
void WriteColInfo(TXLSStreamWriter& w, int firstCol, int lastCol, int width, int xf, bool hidden) {
    w.Begin(rtColInfo);
    w.U16(U(firstCol));
    w.U16(U(lastCol));
    w.U16(U(width));
    w.U16(U(xf));
    w.U16(hidden ? 1 : 0);
    w.U16(0);
    w.End();
}

// DIMENSIONS (0x0200): first row, last row + 1 (32-bit), first column, last column + 1, 0.
void WriteDimensions(TXLSStreamWriter& w, int firstRow, int lastRowPlus1, int firstCol,
                     int lastColPlus1) {
    w.Begin(rtDimensions);
    w.U32(U(firstRow));
    w.U32(U(lastRowPlus1));
    w.U16(U(firstCol));
    w.U16(U(lastColPlus1));
    w.U16(0);
    w.End();
}

// ROW (0x0208): row, first column, last column + 1, height in twips (bit 15: the default
// height), 0, 0, options (bit 5 hidden, 6 custom height, 7 own format, 8 always set, XF in bits
// 16-27).
void WriteRow(TXLSStreamWriter& w, int row, int firstCol, int lastColPlus1, int heightTwips,
              bool customHeight, bool hidden, bool hasXF, int xf) {
    w.Begin(rtRow);
    w.U16(U(row));
    w.U16(U(firstCol));
    w.U16(U(lastColPlus1));
    w.U16((U(heightTwips) & 0x7FFFu) | (customHeight ? 0u : 0x8000u));
    w.U16(0);
    w.U16(0);
    w.U32(0x100u | (hidden ? 0x20u : 0u) | (customHeight ? 0x40u : 0u) | (hasXF ? 0x80u : 0u) |
          ((U(xf) & 0xFFFu) << 16));
    w.End();
}

// NUMBER (0x0203): row, column, XF, the double.
void WriteNumber(TXLSStreamWriter& w, int row, int col, int xf, double value) {
    w.Begin(rtNumber);
    w.U16(U(row));
    w.U16(U(col));
    w.U16(U(xf));
    w.F64(value);
    w.End();
}

// RK (0x027E): row, column, XF, the RK value.
void WriteRK(TXLSStreamWriter& w, int row, int col, int xf, std::uint32_t rk) {
    w.Begin(0x027E);
    w.U16(U(row));
    w.U16(U(col));
    w.U16(U(xf));
    w.U32(rk);
    w.End();
}

// MULRK (0x00BD): row, first column, (XF, RK) per cell, last column.
void WriteMulRK(TXLSStreamWriter& w, int row, int firstCol,
                const std::vector<std::pair<int, std::uint32_t>>& cells) {
    w.Begin(rtMulRk);
    w.U16(U(row));
    w.U16(U(firstCol));
    for (const auto& [xf, rk] : cells) {
        w.U16(U(xf));
        w.U32(rk);
    }
    w.U16(U(firstCol) + static_cast<std::uint32_t>(cells.size()) - 1);
    w.End();
}

// MULBLANK (0x00BE): row, first column, an XF per cell, last column.
void WriteMulBlank(TXLSStreamWriter& w, int row, int firstCol, const std::vector<int>& xfs) {
    w.Begin(rtMulBlank);
    w.U16(U(row));
    w.U16(U(firstCol));
    for (const int xf : xfs) {
        w.U16(U(xf));
    }
    w.U16(U(firstCol) + static_cast<std::uint32_t>(xfs.size()) - 1);
    w.End();
}

// LABELSST (0x00FD): row, column, XF, SST index.
void WriteLabelSST(TXLSStreamWriter& w, int row, int col, int xf, std::uint32_t index) {
    w.Begin(rtLabelSST);
    w.U16(U(row));
    w.U16(U(col));
    w.U16(U(xf));
    w.U32(index);
    w.End();
}

// BLANK (0x0201): row, column, XF.
void WriteBlank(TXLSStreamWriter& w, int row, int col, int xf) {
    w.Begin(rtBlank);
    w.U16(U(row));
    w.U16(U(col));
    w.U16(U(xf));
    w.End();
}

// BOOLERR (0x0205): row, column, XF, value, 0 boolean / 1 error.
void WriteBoolErr(TXLSStreamWriter& w, int row, int col, int xf, std::uint8_t value, bool error) {
    w.Begin(rtBoolErr);
    w.U16(U(row));
    w.U16(U(col));
    w.U16(U(xf));
    w.U8(value);
    w.U8(error ? 1 : 0);
    w.End();
}

// FORMULA (0x0006): row, column, XF, the cached result (a double, or a kind byte and 0xFFFF in
// the top word), options, 0, the token length and the tokens. A text result is followed by
// STRING.
bool WriteFormula(TXLSStreamWriter& w, int row, int col, int xf, const TXLSCachedResult& result,
                  std::uint16_t options, std::span<const std::uint8_t> tokens) {
    if (tokens.size() > MaxFormulaTokens) {
        return false;
    }
    w.Begin(rtFormula);
    w.U16(U(row));
    w.U16(U(col));
    w.U16(U(xf));
    switch (result.Kind) {
    case TXLSCachedResult::crNumber:
        w.F64(result.Number);
        break;
    case TXLSCachedResult::crText:
        w.U32(0);
        w.U32(0xFFFF0000u);
        break;
    case TXLSCachedResult::crBoolean:
    case TXLSCachedResult::crError:
        // Type 1 a boolean, 2 an error code; the value byte follows.
        w.U16(result.Kind == TXLSCachedResult::crBoolean ? 1 : 2);
        w.U8(result.Code);
        w.U8(0);
        w.U32(0xFFFF0000u);
        break;
    case TXLSCachedResult::crEmptyText:
        w.U32(3);
        w.U32(0xFFFF0000u);
        break;
    }
    w.U16(options);
    w.U32(0);
    w.U16(static_cast<std::uint32_t>(tokens.size()));
    w.Bytes(tokens);
    w.End();
    if (result.Kind == TXLSCachedResult::crText) {
        WriteStringRecord(w, result.Text);
    }
    return true;
}

// STRING (0x0207): the text of a formula's text result; a long one goes on in CONTINUE records,
// each starting with its own flags byte.
void WriteStringRecord(TXLSStreamWriter& w, std::u16string_view text) {
    text = text.substr(0, MaxTextLength);
    const bool compressed = Compressible(text);
    const std::size_t charSize = compressed ? 1 : 2;
    w.Begin(rtString);
    w.U16(static_cast<std::uint32_t>(text.size()));
    w.U8(compressed ? 0 : 1);
    for (;;) {
        const std::size_t fit = std::min(text.size(), w.Room() / charSize);
        w.Chars(text.substr(0, fit), compressed);
        text = text.substr(fit);
        w.End();
        if (text.empty()) {
            return;
        }
        w.Begin(BiffContinueId);
        w.U8(compressed ? 0 : 1);
    }
}

// WINDOW2 (0x023E), 18 bytes: options, top row, left column, grid colour 64, 0, zooms 0, 0.
void WriteWindow2(TXLSStreamWriter& w, std::uint16_t options, int topRow, int leftCol) {
    w.Begin(rtWindow2);
    w.U16(options);
    w.U16(U(topRow));
    w.U16(U(leftCol));
    w.U16(64);
    w.U16(0);
    w.U16(0);
    w.U16(0);
    w.U32(0);
    w.End();
}

// SCL (0x00A0): the zoom as a fraction.
void WriteScl(TXLSStreamWriter& w, int zoomPercent) {
    w.Begin(rtScl);
    w.U16(U(zoomPercent));
    w.U16(100);
    w.End();
}

// PANE (0x0041): x, y, first row of the bottom pane, first column of the right pane, active pane,
// 0.
void WritePane(TXLSStreamWriter& w, int x, int y, int topRow, int leftCol, int activePane) {
    w.Begin(rtPane);
    w.U16(U(x));
    w.U16(U(y));
    w.U16(U(topRow));
    w.U16(U(leftCol));
    w.U8(U(activePane));
    w.U8(0);
    w.End();
}

// SELECTION (0x001D): pane, active cell, index of the active area, one area (rows 16-bit,
// columns 8-bit).
void WriteSelection(TXLSStreamWriter& w, int pane, const TXLSArea& area) {
    w.Begin(rtSelection);
    w.U8(U(pane));
    w.U16(U(area.FirstRow));
    w.U16(U(area.FirstCol));
    w.U16(0);
    w.U16(1);
    w.U16(U(area.FirstRow));
    w.U16(U(area.LastRow));
    w.U8(U(area.FirstCol));
    w.U8(U(area.LastCol));
    w.End();
}

// MERGEDCELLS (0x00E5): a count, then first row, last row, first column, last column per area.
// Never continued: more areas go into further records.
void WriteMergedCells(TXLSStreamWriter& w, const std::vector<TXLSArea>& areas) {
    for (std::size_t at = 0; at < areas.size(); at += MergedAreasPerRecord) {
        const std::size_t n = std::min(MergedAreasPerRecord, areas.size() - at);
        w.Begin(rtMergedCells);
        w.U16(static_cast<std::uint32_t>(n));
        for (std::size_t i = at; i < at + n; ++i) {
            w.U16(U(areas[i].FirstRow));
            w.U16(U(areas[i].LastRow));
            w.U16(U(areas[i].FirstCol));
            w.U16(U(areas[i].LastCol));
        }
        w.End();
    }
}

namespace {

constexpr std::uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                       0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                          0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr std::uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

bool AbsolutePath(std::u16string_view path) {
    return (path.size() >= 2 && path[1] == u':') ||
           (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
}

} // namespace

// HLINK (0x01B8): the area, the standard link class id, version 2, flags (0x01 a target,
// 0x02 absolute, 0x14 a description, 0x08 a location, 0x80 a target frame, 0x100 the target as
// a plain text), then description, frame, target (a URL moniker: its class id, byte count and
// UTF-16 text; a file moniker: its class id, up-levels, the 8-bit path, 24 fixed bytes and the
// UTF-16 path; or the plain text) and location. HLINKTOOLTIP (0x0800) after it: its id, the area,
// the UTF-16 text with a terminating zero.
bool WriteHLink(TXLSStreamWriter& w, const TXLSCustomHyperlink& link) {
    std::uint32_t flags = 0;
    const bool hasTarget = link.LinkKind <= 2 && !link.Address.empty();
    if (hasTarget) {
        flags |= 0x01u;
        if (link.LinkKind == 0 || (link.LinkKind == 2 && AbsolutePath(link.Address))) {
            flags |= 0x02u;
        }
        if (link.LinkKind == 1) {
            flags |= 0x100u;
        }
    }
    if (!link.Description.empty()) {
        flags |= 0x14u;
    }
    if (!link.TargetFrame.empty()) {
        flags |= 0x80u;
    }
    if (!link.Location.empty()) {
        flags |= 0x08u;
    }
    const std::size_t start = w.Position();
    w.Begin(rtHLink);
    w.U16(U(link.FirstRow));
    w.U16(U(link.LastRow));
    w.U16(U(link.FirstColumn));
    w.U16(U(link.LastColumn));
    w.Bytes(kStdLink);
    w.U32(2);
    w.U32(flags);
    if ((flags & 0x14u) != 0) {
        w.CountedWide(link.Description);
    }
    if ((flags & 0x80u) != 0) {
        w.CountedWide(link.TargetFrame);
    }
    if (hasTarget && link.LinkKind == 1) {
        w.CountedWide(link.Address);
    } else if (hasTarget && link.LinkKind == 0) {
        w.Bytes(kUrlMoniker);
        w.U32(static_cast<std::uint32_t>(2 * link.Address.size() + 2));
        w.Chars(link.Address, false);
        w.U16(0);
    } else if (hasTarget) {
        const std::string ansi = WideToAnsi(link.Address);
        w.Bytes(kFileMoniker);
        w.U16(0);
        w.U32(static_cast<std::uint32_t>(ansi.size() + 1));
        for (const char c : ansi) {
            w.U8(static_cast<unsigned char>(c));
        }
        w.U8(0);
        w.U16(0xFFFF);
        w.U16(0xDEAD);
        w.Zeros(20);
        w.U32(static_cast<std::uint32_t>(6 + 2 * link.Address.size()));
        w.U32(static_cast<std::uint32_t>(2 * link.Address.size()));
        w.U16(3);
        w.Chars(link.Address, false);
    }
    if ((flags & 0x08u) != 0) {
        w.CountedWide(link.Location);
    }
    if (w.BodySize() > BiffMaxBody || 2 * link.Tooltip.size() + 12 > BiffMaxBody) {
        w.Data().resize(start);
        return false;
    }
    w.End();
    if (!link.Tooltip.empty()) {
        w.Begin(rtHLinkTooltip);
        w.U16(rtHLinkTooltip);
        w.U16(U(link.FirstRow));
        w.U16(U(link.LastRow));
        w.U16(U(link.FirstColumn));
        w.U16(U(link.LastColumn));
        w.Chars(link.Tooltip, false);
        w.U16(0);
        w.End();
    }
    return true;
}

void WriteProtection(TXLSStreamWriter& w, bool isProtected, std::uint16_t passwordHash) {
    WriteWord(w, rtProtect, isProtected ? 1 : 0);
    WriteWord(w, rtPassword, passwordHash);
}

} // namespace xls
