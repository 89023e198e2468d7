// Cell values to the integers and 8-bit texts of the message table, the way the platform's
// variant conversions do it for the user's locale.
#pragma once

#include "xls/base/values.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumatick {

// The pieces of the user's locale that the conversions use. A "C" or "POSIX" locale behaves as
// en-US.
struct TLocaleInfo {
    QLocale Locale{QLocale::English, QLocale::UnitedStates};
    std::u16string Decimal = u".";
    std::u16string Thousands = u",";
    std::u16string Currency = u"$";
    QString DateFormat = QStringLiteral("M/d/yyyy");
    QString TimeFormat = QStringLiteral("h:mm:ss AP");

    static TLocaleInfo FromLocale(const QLocale& requested);
    static TLocaleInfo System() { return FromLocale(QLocale::system()); }
    // Hands the decimal and thousands separators to the workbook library (number-to-text).
    void ApplyToLibrary() const;
};

// A failed conversion of a value; what() is the message the status bar shows after "Error: ".
class EVariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TParseResult : std::uint8_t { prOk, prInvalid, prOverflow };

// Locale-aware text to a 32-bit integer (the platform's string-to-I4 conversion): spaces around;
// a leading or trailing sign or parentheses for a negative number; the locale's currency symbol
// before or after; the locale's thousands separator between digits; one decimal separator; an
// exponent. The whole text must be used. Fractions round to the nearest integer, ties to even.
TParseResult ParseLocaleInteger(std::u16string_view text, const TLocaleInfo& locale,
                                std::int32_t& result);

// The integer-literal fallback: leading spaces, an optional sign, then decimal digits, or
// hexadecimal digits after "$", "x" or "0x"; nothing after the digits. Hexadecimal literals
// take 32 bits as they are ($FFFFFFFF is -1).
std::optional<std::int32_t> ParseIntegerLiteral(std::string_view text);

// A cell value to a signed 32-bit integer (A1, A2 and A3 of a message sheet). Throws
// EVariantError with "Could not convert variant of type (T) into type (Integer)" or
// "Overflow while converting variant of type (T) into type (Integer)".
std::int32_t ValueToInteger(const xls::TXLSValue& value, const TLocaleInfo& locale);

// A cell value to message text in Windows-1252 (A4 onwards). Throws EVariantError when the value
// has no text form (a date outside the calendar, an array).
std::string ValueToMessageText(const xls::TXLSValue& value, const TLocaleInfo& locale);

// The platform's text of a date value: the locale's short date with a four-digit year, a space
// and the time with seconds; the time alone when the whole-day part is 0, the date alone when
// there is no time. Empty when the date lies outside years 100..9999.
std::optional<QString> DateToText(double date, const TLocaleInfo& locale);

inline const char* BoolToText(bool value) {
    return value ? "True" : "False";
}

} // namespace lumatick
