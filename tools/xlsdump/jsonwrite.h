// The pieces of xlsdump's lines: cell names, numbers and JSON texts. Each writer puts its text at
// p, which has the room named beside it, and answers the end of what it wrote.
#pragma once

#include <cstddef>
#include <string_view>

namespace xlsdump {

// "A1" .. "IV65536" for a 0-based row and column.
constexpr std::size_t CellNameRoom = 16;
char* WriteCellName(char* p, int row, int col);

// The decimal digits of an integer.
constexpr std::size_t IntegerRoom = 24;
char* WriteInteger(char* p, long long value);

// The shortest decimal that reads back as the same double, as std::to_chars writes it (1, 0.1,
// 1e+20, -2.5e-07, inf, -0): the fewest significant digits, laid out fixed or scientific,
// whichever is shorter, fixed on a tie.
constexpr std::size_t NumberRoom = 32; // the longest is -2.2250738585072014e-308
char* WriteNumber(char* p, double value);

// A UTF-16 text as a quoted JSON string in UTF-8: \" \\ \n \t escaped, other control characters
// and lone surrogates as \uXXXX (upper-case hex), surrogate pairs joined into one character.
constexpr std::size_t JsonRoom(std::size_t units) {
    return 6 * units + 2; // a unit takes at most 6 bytes (\uXXXX); a pair takes 4 for two
}
char* WriteJson(char* p, std::u16string_view text);

} // namespace xlsdump
