// The pieces of xlsdump's lines, written with std::to_chars and a plain escape loop.
#include "tools/xlsdump/jsonwrite.h"

#include <charconv>

namespace xlsdump {

namespace {

// Encodes one code point in one to four bytes according to its range; for example U+00E9 gives
// 0xC3 0xA9. Callers only pass code points up to 0x10FFFF, which come from a single UTF-16 unit or
// a joined pair.
char* WriteUtf8(char* p, char32_t cp) {
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | (cp >> 6));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (cp >> 12));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// Always writes exactly six bytes and uses only the low 16 bits of `unit`.
char* WriteHexEscape(char* p, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *p++ = '\\';
    *p++ = 'u';
    *p++ = kHex[(unit >> 12) & 0xF];
    *p++ = kHex[(unit >> 8) & 0xF];
    *p++ = kHex[(unit >> 4) & 0xF];
    *p++ = kHex[unit & 0xF];
    return p;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

// Column 27 gives 'A' then 'B', so "AB"; row 0 gives "1". Column 255 is "IV": 255 / 26 = 9 gives
// 'I' and 255 % 26 = 21 gives 'V'.
char* WriteCellName(char* p, int row, int col) {
    // Columns go up to IV (256): one or two letters.
    if (col >= 26) {
        *p++ = static_cast<char>('A' + col / 26 - 1);
    }
    *p++ = static_cast<char>('A' + col % 26);
    return WriteInteger(p, row + 1);
}

// IntegerRoom (24) holds the 19 digits and the sign of any long long.
char* WriteInteger(char* p, long long value) {
    return std::to_chars(p, p + IntegerRoom, value).ptr;
}

char* WriteNumber(char* p, double value) {
    return std::to_chars(p, p + NumberRoom, value).ptr;
}

char* WriteJson(char* p, std::u16string_view text) {
    *p++ = '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The printable ASCII range without the quote and the backslash is copied as it is, one
        // byte per unit.
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *p++ = static_cast<char>(c); // most texts are mostly plain ASCII
        } else if (c == u'"' || c == u'\\') {
            *p++ = '\\';
            *p++ = static_cast<char>(c);
        } else if (c == u'\n') {
            *p++ = '\\';
            *p++ = 'n';
        } else if (c == u'\t') {
            *p++ = '\\';
            *p++ = 't';
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, four bytes for two units.
            p = WriteUtf8(p, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (c < 0x20 || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            // A high surrogate reaches this branch only when no low surrogate follows it.
            p = WriteHexEscape(p, c); // control characters, and a lone surrogate has no UTF-8 form
        } else {
            p = WriteUtf8(p, c);
        }
    }
    *p++ = '"';
    return p;
}

} // namespace xlsdump
