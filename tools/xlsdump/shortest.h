// The shortest decimal that reads back as a double, found with three wide multiplications by a
// power of ten instead of a digit-by-digit search, and the text std::to_chars writes for it.
#pragma once

#include <cstdint>

namespace xlsdump {

// value = Digits x 10^Exponent.
struct TDecimal {
    std::uint64_t Digits = 0;
    int Exponent = 0;
};

// The decimal with the fewest significant digits that reads back as `value` (of those, the one
// nearest to it; on an exact tie, the one with an even last digit). Digits may end in zeros (it
// has 16 or 17 digits). Only for positive normal doubles whose scale the built-in powers of ten
// cover, roughly 1e-48 to 1e47: false for every other value, and for every value where the
// compiler has no 128-bit products.
[[nodiscard]] bool ShortestDecimal(double value, TDecimal& decimal);

// Writes digits x 10^exponent (1 <= digits < 10^17) as std::to_chars writes that number: the
// digits without trailing zeros, in fixed or scientific layout ("d.ddde+XX", at least two exponent
// digits), whichever is shorter, fixed on a tie. p has room for 48 characters (those past the text
// are scratch). Answers the end of the text.
char* WriteDecimal(char* p, std::uint64_t digits, int exponent);

// Writes whole < 10^8 as std::to_chars does: its digits, "0" for 0. p has room for 8 characters
// (those past the text are scratch). Answers the end.
char* WriteWhole(char* p, std::uint32_t whole);

// Writes hundredths / 100 (hundredths % 100 != 0, below 10^17) in fixed layout, the whole part,
// the point and one or two decimals: std::to_chars's text when those are its shortest digits, as
// no scientific layout of them is shorter. p has room for 24 characters. Answers the end.
char* WriteHundredths(char* p, std::uint64_t hundredths);

// Writes any double as std::to_chars(first, last, value) does; p has room for 64 characters.
// Answers the end of the text.
char* WriteShortest(char* p, double value);

} // namespace xlsdump
