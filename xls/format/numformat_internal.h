// The parsed form of a number-format section, shared by the parser (numformat.cpp) and the
// renderer (numformat_render.cpp). Not for users of the library: they go through numformat.h.
#pragma once

#include "xls/format/numformat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xls::numfmt {

enum class TTokenKind : std::uint8_t {
    tkLiteral,          // Text shown as it is
    tkDigit,            // a digit place: Ch is '0', '#' or '?'
    tkPoint,            // the decimal point
    tkComma,            // a comma before classification
    tkGrouping,         // a comma that groups thousands or scales: shows nothing
    tkPercent,          // "%": shown, and the value taken times 100
    tkSlash,            // the fraction bar
    tkFixedDenominator, // the denominator of "/16": Width holds it
    tkExponent,         // "E+" or "E-" (Ch is the sign)
    tkGeneral,          // the General rendering of the number
    tkText,             // "@": the cell's text
    tkYear,             // y..: Width letters
    tkMonth,            // m..: month (1 to 5 letters)
    tkMinute,           // m or mm next to an hour or second
    tkDay,              // d..
    tkHour,             // h..
    tkSecond,           // s..
    tkSubSecond,        // the zeros after "ss.": Width digits
    tkAmPm,             // AM/PM or A/P as written (Text)
    tkElapsedHour,      // [h]: total hours, Width digits at least
    tkElapsedMinute,    // [m]
    tkElapsedSecond,    // [s]
};

// Which number a digit place shows.
enum class TDigitPart : std::uint8_t {
    dpNone,
    dpInteger,
    dpDecimal,
    dpExponent,
    dpNumerator,
    dpDenominator,
};

enum class TSectionKind : std::uint8_t { skNumber, skGeneral, skDate, skText };

enum class TCompare : std::uint8_t {
    cmEqual,
    cmNotEqual,
    cmLess,
    cmLessEqual,
    cmGreater,
    cmGreaterEqual,
};

struct TToken {
    TTokenKind Kind = TTokenKind::tkLiteral;
    TDigitPart Part = TDigitPart::dpNone;
    char16_t Ch = 0;
    int Width = 0;
    std::u16string Text;
};

struct TSection {
    std::vector<TToken> Tokens;
    TSectionKind Kind = TSectionKind::skNumber;
    int Color = -1;
    bool HasCondition = false;
    TCompare Op = TCompare::cmEqual;
    double Bound = 0;
    bool HasText = false;
    bool HasGeneral = false;
    // Numbers.
    int Percent = 0;     // each % multiplies by 100
    int ScaleCommas = 0; // each divides by 1000
    bool Grouping = false;
    bool HasPoint = false;
    bool Scientific = false;
    bool IntegerHasHash = false; // "##0.0E+0": the exponent is a multiple of the integer places
    int IntegerPlaces = 0;
    int DecimalPlaces = 0;
    int ExponentPlaces = 0;
    bool Fraction = false;
    int NumeratorPlaces = 0;
    int DenominatorPlaces = 0;
    int FixedDenominator = 0; // 0: chosen within DenominatorPlaces digits
    // Dates.
    bool TwelveHour = false;
    int SubSecondDigits = 0;
    std::u16string SystemFormat; // [$-F800] and [$-F400]: the code the section stands for

    [[nodiscard]] bool Matches(double value) const;
};

[[nodiscard]] std::unique_ptr<TSection> ParseSection(std::u16string_view text);

// The text of a number's magnitude (value >= 0) in a number, General or date section; `minus`
// puts a minus sign in front.
[[nodiscard]] std::u16string RenderNumber(const TSection& section, double value, bool minus,
                                          TXLSDateSystem system, TXLSNumberLocale locale);
[[nodiscard]] std::u16string RenderText(const TSection& section, std::u16string_view text);

} // namespace xls::numfmt
