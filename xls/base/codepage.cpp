// Windows-1252 and UTF-8 conversions, and the locale's separators.
#include "xls/base/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace xls {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The whole code page as one table: a conversion without a branch per byte.
constexpr std::array<char16_t, 256> kWide = [] {
    std::array<char16_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : static_cast<char16_t>(c);
    }
    return table;
}();

char WideCharToAnsi(char16_t w) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
        return static_cast<char>(w);
    }
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == w) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

char16_t g_decimal = u'.';
char16_t g_thousands = u',';

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or returns -1 and
// advances i by one byte when the sequence is malformed (overlong, surrogate, out of range).
std::int32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07u;
    } else {
        ++i;
        return -1;
    }
    if (len > s.size() - i) {
        ++i;
        return -1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3Fu);
    }
    constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return static_cast<std::int32_t>(cp);
}

} // namespace

char16_t AnsiCharToWide(unsigned char c) {
    return kWide[c];
}

std::u16string AnsiToWide(std::string_view ansi) {
    std::u16string out;
    AnsiToWideInto(ansi, out);
    return out;
}

void AnsiToWideInto(std::string_view ansi, std::u16string& out) {
    // Sized once and filled in place: every text of a BIFF5 sheet comes this way, and appending
    // one character at a time costs several times the mapping itself.
    out.resize(ansi.size());
    std::transform(ansi.begin(), ansi.end(), out.begin(),
                   [](char c) { return AnsiCharToWide(static_cast<unsigned char>(c)); });
}

std::string WideToAnsi(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t w = wide[i];
        // A surrogate pair is one character that the code page cannot hold: one '?'.
        if (w >= 0xD800 && w <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            ++i;
        }
        out += WideCharToAnsi(w);
    }
    return out;
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::int32_t cp = DecodeUtf8(utf8, i);
        if (cp < 0) {
            out += u'\uFFFD';
        } else if (cp >= 0x10000) {
            const auto v = static_cast<char32_t>(cp) - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (DecodeUtf8(bytes, i) < 0) {
            return false;
        }
    }
    return true;
}

char16_t DecimalSeparator() {
    return g_decimal;
}
void SetDecimalSeparator(char16_t sep) {
    g_decimal = sep;
}
char16_t ThousandsSeparator() {
    return g_thousands;
}
void SetThousandsSeparator(char16_t sep) {
    g_thousands = sep;
}

} // namespace xls
