// Format keys from XF and FONT record bytes, hex field access, the date rule and the palette.
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/model/vxlsxf.h"

namespace xls {

namespace {

// Bounded little-endian reads over a record body: a byte beyond the body reads as 0.
class TRecordBytes {
public:
    // Keeps the span, not a copy of its bytes, so the record body must outlive this reader.
    explicit TRecordBytes(TXLSBytes body) noexcept : FBody(body) {}
    [[nodiscard]] std::uint32_t U8(std::size_t offset) const noexcept {
        return offset < FBody.size() ? FBody[offset] : 0u;
    }
    [[nodiscard]] std::uint32_t U16LE(std::size_t offset) const noexcept {
        // Low byte first: bytes 0x34, 0x12 read as 0x1234.
        return U8(offset) | (U8(offset + 1) << 8);
    }
    [[nodiscard]] std::uint32_t U32LE(std::size_t offset) const noexcept {
        return U16LE(offset) | (U16LE(offset + 2) << 16);
    }

private:
    TXLSBytes FBody;
};

// Writes the most significant digit first and drops bits above digits*4: 0xA4 with 4 digits gives
// "00A4".
void AppendHex(std::u16string& out, std::uint32_t value, int digits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 0xFu]);
    }
}

// Lower-case digits are also accepted, and any other character reads as 0 rather than failing.
std::uint32_t HexDigit(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') {
        return static_cast<std::uint32_t>(c - u'0');
    }
    if (c >= u'A' && c <= u'F') {
        return static_cast<std::uint32_t>(c - u'A' + 10);
    }
    if (c >= u'a' && c <= u'f') {
        return static_cast<std::uint32_t>(c - u'a' + 10);
    }
    return 0;
}

// count must stay below 32, since 1u << 32 is undefined; every call here uses 26 or fewer.
// Bits(0x1234, 4, 12) is 0x123.
std::uint32_t Bits(std::uint32_t value, int first, int count) noexcept {
    return (value >> first) & ((1u << count) - 1u);
}

// Each byte is widened through the ANSI code page; bytes past the body read as 0.
std::u16string AnsiName(const TRecordBytes& r, std::size_t offset, std::size_t n) {
    std::u16string name;
    name.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        name.push_back(AnsiCharToWide(static_cast<unsigned char>(r.U8(offset + i))));
    }
    return name;
}

char16_t Flag(bool on) noexcept {
    return on ? u'1' : u'0';
}

} // namespace

// Reads big-endian, so "00C8" is 200. More than 8 digits would shift the first ones out of the
// 32-bit value.
std::uint32_t HexField(std::u16string_view key, std::size_t offset, std::size_t digits) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::size_t at = offset + i;
        value = (value << 4) | (at < key.size() ? HexDigit(key[at]) : 0u);
    }
    return value;
}

// Fills from the last digit backwards and drops bits that do not fit. The key must already hold at
// + digits characters, because operator[] checks nothing.
void PutHex(std::u16string& key, std::size_t at, std::uint32_t value, std::size_t digits) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < digits; ++i) {
        key[at + digits - 1 - i] = kHex[value & 0xFu];
        value >>= 4;
    }
}

std::u16string XFKeyFromRecord(TXLSBytes body, int biffVersion) {
    const TRecordBytes r(body);
    // Any version outside 0x500..0x5FF, including 0, takes the BIFF8 branch.
    const bool biff5 = biffVersion >= 0x500 && biffVersion <= 0x5FF;
    std::u16string key;
    key.reserve(XFKeyLength);

    // The file has no font index 4, so file fonts 5, 6, ... are list positions 4, 5, ...
    std::uint32_t font = r.U16LE(0);
    // File font 6 becomes position 5; fonts 0..4 stay as read.
    if (font >= 5) {
        --font;
    }
    AppendHex(key, font, 4);
    AppendHex(key, r.U16LE(2), 4);
    const std::uint32_t typeProt = r.U16LE(4);
    // The low three bits give one digit and bits 4-15 give the four parent digits; bit 3 is not
    // kept.
    AppendHex(key, Bits(typeProt, 0, 3), 1);
    AppendHex(key, Bits(typeProt, 4, 12), 4);
    AppendHex(key, r.U8(6), 2);

    if (!biff5) {
        AppendHex(key, r.U8(7), 2);            // rotation
        AppendHex(key, r.U8(8), 2);            // indent, shrink, direction
        AppendHex(key, r.U32LE(10), 8);        // border lines and side colours
        const std::uint32_t l14 = r.U32LE(14); // top/bottom/diagonal colours, fill pattern
        // Bits 0-25 of the long fill 8 digits and bits 26-31, the fill pattern, fill the next 2.
        AppendHex(key, Bits(l14, 0, 26), 8);
        AppendHex(key, Bits(l14, 26, 6), 2);
        AppendHex(key, r.U16LE(18), 4);
        // Bits 2-7 of byte 9 become flag bits 0-5, one for each format group.
        AppendHex(key, Bits(r.U8(9), 2, 6), 2);
        return key;
    }

    // BIFF5: orientation and used-attribute flags share byte 7; the fill and bottom border share
    // the long at 8; top/left/right borders sit in the words at 12 and 14.
    static constexpr std::uint32_t kRotation[] = {0, 255, 90, 180};
    const std::uint32_t b7 = r.U8(7);
    // The two orientation bits choose a rotation from the table, so index 1 gives 255.
    AppendHex(key, kRotation[b7 & 3u], 2);
    // BIFF5 has no indent/shrink/direction byte, so those digits are zeros.
    AppendHex(key, 0, 2);
    const std::uint32_t w10 = r.U16LE(10);
    const std::uint32_t w12 = r.U16LE(12);
    const std::uint32_t w14 = r.U16LE(14);
    // Each three-bit line style gets its own hex digit, then the two 7-bit colours from w14
    // follow. This fills the same eight digits that BIFF8 copies from the long at 10.
    const std::uint32_t lines = Bits(w12, 3, 3) | (Bits(w12, 6, 3) << 4) | (Bits(w12, 0, 3) << 8) |
                                (Bits(w10, 6, 3) << 12) | (Bits(w14, 0, 7) << 16) |
                                (Bits(w14, 7, 7) << 23);
    AppendHex(key, lines, 8);
    // Two 7-bit colours, from bits 9-15 of w12 and of w10.
    AppendHex(key, Bits(w12, 9, 7) | (Bits(w10, 9, 7) << 7), 8);
    // Bits 16-21 of the long at 8 hold the fill pattern, and its low word holds the fill colours.
    AppendHex(key, Bits(r.U32LE(8), 16, 6), 2);
    AppendHex(key, r.U16LE(8), 4);
    // Bits 2-7 of byte 7 are the used-attribute flags, as in the BIFF8 layout.
    AppendHex(key, Bits(b7, 2, 6), 2);
    return key;
}

int FontKeyFromRecord(TXLSBytes body, int biffVersion, std::u16string& key) {
    key.clear();
    // The 15 fixed bytes end with the name length at byte 14; key stays empty on every failure.
    if (body.size() < 15) {
        return xrFailed;
    }
    const TRecordBytes r(body);
    const std::size_t n = r.U8(14);
    std::u16string name;
    if (biffVersion < 0x600) {
        // The body must end exactly where the name does: a 5-character name needs 20 bytes.
        if (body.size() != 15 + n) {
            return xrFailed;
        }
        name = AnsiName(r, 15, n);
    } else {
        if (body.size() < 16) {
            return xrFailed;
        }
        // A flag of 1 means two bytes per character; any other value means one byte.
        const bool wide = r.U8(15) == 1;
        // In BIFF8, "Arial" stored as 8-bit text needs 16 + 5 = 21 bytes, and as 16-bit text 26.
        if (body.size() != 16 + (wide ? 2 * n : n)) {
            return xrFailed;
        }
        if (wide) {
            name.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                name.push_back(static_cast<char16_t>(r.U16LE(16 + 2 * i)));
            }
        } else {
            name = AnsiName(r, 16, n);
        }
    }

    const std::uint32_t options = r.U16LE(2);
    const std::uint32_t escapement = r.U16LE(8);
    key.reserve(FontKeyDigits + name.size());
    AppendHex(key, r.U16LE(0), 4);
    AppendHex(key, r.U16LE(4), 4);
    // Bold is a weight above 400, not a bit.
    key.push_back(Flag(r.U16LE(6) > 400));
    key.push_back(Flag(Bits(options, 1, 1) != 0));
    key.push_back(Flag(Bits(options, 3, 1) != 0));
    key.push_back(Flag(Bits(options, 4, 1) != 0));
    key.push_back(Flag(Bits(options, 5, 1) != 0));
    AppendHex(key, r.U8(10), 2);
    // Escapement bit 1 fills the subscript digit and bit 0 the superscript digit.
    key.push_back(Flag(Bits(escapement, 1, 1) != 0));
    key.push_back(Flag(Bits(escapement, 0, 1) != 0));
    AppendHex(key, r.U8(11), 2);
    AppendHex(key, r.U8(12), 2);
    key += name;
    return xrOk;
}

bool IsDateFormatText(std::u16string_view format) noexcept {
    // Only ASCII letters are upper-cased and only ASCII letters can match: every other character
    // becomes something else in the 8-bit text, so comparing code units is the same test.
    auto upper = [](char16_t c) -> char16_t {
        // Only a-z are changed; every other code unit is compared as it stands.
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    // Looks for two equal adjacent letters among D, M, Y, H and S. "h:mm" is a date through "mm",
    // while "0.00" and "#,##0" are not.
    for (std::size_t i = 1; i < format.size(); ++i) {
        const char16_t c = upper(format[i]);
        if (c == upper(format[i - 1]) &&
            (c == u'D' || c == u'M' || c == u'Y' || c == u'H' || c == u'S')) {
            return true;
        }
    }
    return false;
}

// 0 is none and 64 automatic; below 8 passes unchanged, and otherwise 7 is subtracted, so 10
// becomes 3.
int BorderColorToRange(int value) noexcept {
    if (value == 0) {
        return -4142;
    }
    if (value == 64) {
        return -4105;
    }
    return value < 8 ? value : value - 7;
}

namespace {
constexpr std::uint32_t Rgb(std::uint32_t rgb) noexcept {
    // Written as 0xRRGGBB for reading; stored with red in the low byte.
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

constexpr std::array<std::uint32_t, TXLSPalette::EntryCount> kDefaultPalette = {
    Rgb(0x000000), Rgb(0xFFFFFF), Rgb(0xFF0000), Rgb(0x00FF00), Rgb(0x0000FF), Rgb(0xFFFF00),
    Rgb(0xFF00FF), Rgb(0x00FFFF), Rgb(0x000000), Rgb(0xFFFFFF), Rgb(0xFF0000), Rgb(0x00FF00),
    Rgb(0x0000FF), Rgb(0xFFFF00), Rgb(0xFF00FF), Rgb(0x00FFFF), Rgb(0x800000), Rgb(0x008000),
    Rgb(0x000080), Rgb(0x808000), Rgb(0x800080), Rgb(0x008080), Rgb(0xC0C0C0), Rgb(0x808080),
    Rgb(0x9999FF), Rgb(0x993366), Rgb(0xFFFFCC), Rgb(0xCCFFFF), Rgb(0x660066), Rgb(0xFF8080),
    Rgb(0x0066CC), Rgb(0xCCCCFF), Rgb(0x000080), Rgb(0xFF00FF), Rgb(0xFFFF00), Rgb(0x00FFFF),
    Rgb(0x800080), Rgb(0x800000), Rgb(0x008080), Rgb(0x0000FF), Rgb(0x00CCFF), Rgb(0xCCFFFF),
    Rgb(0xCCFFCC), Rgb(0xFFFF99), Rgb(0x99CCFF), Rgb(0xFF99CC), Rgb(0xCC99FF), Rgb(0xFFCC99),
    Rgb(0x3366FF), Rgb(0x33CCCC), Rgb(0x99CC00), Rgb(0xFFCC00), Rgb(0xFF9900), Rgb(0xFF6600),
    Rgb(0x666699), Rgb(0x969696), Rgb(0x003366), Rgb(0x339966), Rgb(0x003300), Rgb(0x333300),
    Rgb(0x993300), Rgb(0x993366), Rgb(0x333399), Rgb(0x333333),
};
} // namespace

const std::array<std::uint32_t, TXLSPalette::EntryCount>& TXLSPalette::Defaults() noexcept {
    return kDefaultPalette;
}

void TXLSPalette::Reset() noexcept {
    FEntries = kDefaultPalette;
}

std::uint32_t TXLSPalette::Entry(int position) const noexcept {
    // An index outside 0..63 answers 0.
    if (position < 0 || position >= EntryCount) {
        return 0;
    }
    return FEntries[static_cast<std::size_t>(position)];
}

void TXLSPalette::SetColor(int i, std::uint32_t rgb) noexcept {
    // Only 1..56 are taken, which writes entries 8..63. The mask clears the high byte.
    if (i < 1 || i > EntryCount - 8) {
        return;
    }
    FEntries[static_cast<std::size_t>(i) + 7] = rgb & 0xFFFFFFu;
}

void TXLSPalette::ReadPaletteRecord(TXLSBytes body) noexcept {
    const TRecordBytes r(body);
    const std::size_t count = r.U16LE(0);
    // Only the colours whose four bytes the record holds.
    const std::size_t fit = body.size() < 2 ? 0 : (body.size() - 2) / 4;
    const std::size_t n = count < fit ? count : fit;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 2 + 4 * i;
        // The bytes red, green, blue pack as 0x00BBGGRR, matching the palette's storage; the
        // fourth byte is skipped.
        SetColor(static_cast<int>(i + 1), r.U8(at) | (r.U8(at + 1) << 8) | (r.U8(at + 2) << 16));
    }
}

} // namespace xls
