// Text conversions of the library: the system's ANSI code page is Windows-1252 (our own table,
// never the process locale), plus UTF-8 for tools and file names, and the user's decimal separator.
#pragma once

#include <string>
#include <string_view>

namespace xls {

// Windows-1252 bytes to UTF-16. Every byte maps; the five unassigned bytes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the control characters of the same number.
std::u16string AnsiToWide(std::string_view ansi);
// The same into `out`, replacing what it held: a caller converting many texts keeps one buffer.
void AnsiToWideInto(std::string_view ansi, std::u16string& out);
char16_t AnsiCharToWide(unsigned char c);

// UTF-16 to Windows-1252: the exact inverse of AnsiToWide; any other character becomes '?'.
std::string WideToAnsi(std::u16string_view wide);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view wide);
// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD per byte.
std::u16string Utf8ToWide(std::string_view utf8);
// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The user's locale as the library sees it. The application sets these from the system locale; a
// "C" locale behaves as en-US ('.' and ',').
char16_t DecimalSeparator();
void SetDecimalSeparator(char16_t sep);
char16_t ThousandsSeparator();
void SetThousandsSeparator(char16_t sep);

} // namespace xls
