// Cell values to integers and 8-bit texts for the user's locale.
#include "app/conversions.h"

#include "app/numbertext.h"
#include "xls/base/codepage.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <string>

namespace lumatick {
namespace {

std::u16string ToU16(const QString& s) {
    return s.toStdU16String();
}

// An empty piece never matches, so a locale with no currency symbol or separator never takes those
// branches, which would loop without moving pos; every caller here keeps pos <= text.size(), so
// the subtraction cannot wrap.
bool StartsWith(std::u16string_view text, std::size_t pos, std::u16string_view piece) {
    return !piece.empty() && piece.size() <= text.size() - pos &&
           text.substr(pos, piece.size()) == piece;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The short date with a four-digit year: "M/d/yy" becomes "M/d/yyyy".
QString FourDigitYear(QString format) {
    if (format.contains(QStringLiteral("yyyy"))) {
        return format;
    }
    // Only the first "yy" is widened; a format with a single "y" stays as it is, and one with no
    // year at all gets " yyyy" appended, e.g. "d MMM" becomes "d MMM yyyy".
    const auto at = format.indexOf(QStringLiteral("yy"));
    if (at >= 0) {
        format.replace(at, 2, QStringLiteral("yyyy"));
    } else if (!format.contains(u'y')) {
        format += QStringLiteral(" yyyy");
    }
    return format;
}

// The long time format without its time-zone field ("h:mm:ss AP t" -> "h:mm:ss AP").
QString TimeWithoutZone(const QString& format) {
    QString out;
    bool quoted = false;
    // Quote marks toggle the quoted state and are kept, so a 't' inside quoted literal text
    // survives while each unquoted 't' is dropped; simplified() then removes the space the zone
    // field leaves behind and collapses inner runs to one space.
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
        }
        if (!quoted && c == u't') {
            continue;
        }
        out += c;
    }
    return out.simplified();
}

[[noreturn]] void ThrowCannotConvert(const char* typeName) {
    throw EVariantError(std::string("Could not convert variant of type (") + typeName +
                        ") into type (Integer)");
}

[[noreturn]] void ThrowOverflow(const char* typeName) {
    throw EVariantError(std::string("Overflow while converting variant of type (") + typeName +
                        ") into type (Integer)");
}

std::int32_t RoundToInt32(double value, const char* typeName) {
    if (!std::isfinite(value)) {
        ThrowOverflow(typeName);
    }
    const double rounded = std::nearbyint(value); // ties to even: 2.5 -> 2, 3.5 -> 4
    // The range is checked after rounding, so 2147483647.4 gives 2147483647 while 2147483647.5
    // rounds to 2147483648 and throws; NaN and infinities throw the overflow message above.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) {
        ThrowOverflow(typeName);
    }
    return static_cast<std::int32_t>(rounded);
}

// The locale parse runs first, and the literal parser only when it fails: "$FF" under a "$"
// currency has no digits after the symbol for the locale parse, then reads as 255. "4294967295"
// overflows the locale parse and exceeds the decimal literal range, so it throws the overflow
// message.
std::int32_t TextToInteger(const std::string& ansi, const TLocaleInfo& locale) {
    std::int32_t result = 0;
    const TParseResult first = ParseLocaleInteger(xls::AnsiToWide(ansi), locale, result);
    if (first == TParseResult::prOk) {
        return result;
    }
    if (const auto literal = ParseIntegerLiteral(ansi)) {
        return *literal;
    }
    if (first == TParseResult::prOverflow) {
        ThrowOverflow("String");
    }
    ThrowCannotConvert("String");
}

} // namespace

TLocaleInfo TLocaleInfo::FromLocale(const QLocale& requested) {
    QLocale locale = requested;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    TLocaleInfo info;
    info.Locale = locale;
    info.Decimal = ToU16(locale.decimalPoint());
    info.Thousands = ToU16(locale.groupSeparator());
    info.Currency = ToU16(locale.currencySymbol());
    info.DateFormat = FourDigitYear(locale.dateFormat(QLocale::ShortFormat));
    info.TimeFormat = TimeWithoutZone(locale.timeFormat(QLocale::LongFormat));
    return info;
}

void TLocaleInfo::ApplyToLibrary() const {
    // The library takes one character each, so only the first unit of a separator is passed on,
    // with '.' and ',' used when the locale gives an empty one.
    xls::SetDecimalSeparator(Decimal.empty() ? u'.' : Decimal.front());
    xls::SetThousandsSeparator(Thousands.empty() ? u',' : Thousands.front());
}

// Four stages share one position: a prefix of sign, opening parenthesis and currency in any order;
// the mantissa; an optional exponent; a suffix of currency, sign and closing parenthesis. Rounding
// then works on the collected decimal digits, not a double.
TParseResult ParseLocaleInteger(std::u16string_view text, const TLocaleInfo& locale,
                                std::int32_t& result) {
    std::size_t pos = 0;
    const std::size_t size = text.size();
    auto skipSpaces = [&] {
        while (pos < size && IsSpace(text[pos])) {
            ++pos;
        }
    };

    bool negative = false;
    bool signSeen = false;
    bool paren = false;
    bool currencySeen = false;
    for (;;) {
        skipSpaces();
        if (pos == size) {
            break;
        }
        const char16_t c = text[pos];
        // A sign and a parenthesis exclude each other: in "-(5)" the "(" ends the prefix, no
        // digits follow, and the text is invalid.
        if (!signSeen && !paren && (c == u'+' || c == u'-')) {
            signSeen = true;
            negative = c == u'-';
            ++pos;
        } else if (!signSeen && !paren && c == u'(') {
            paren = true;
            negative = true;
            ++pos;
        } else if (!currencySeen && StartsWith(text, pos, locale.Currency)) {
            currencySeen = true;
            pos += locale.Currency.size();
        } else {
            break;
        }
    }

    // Mantissa digits, the count of those before the decimal separator, and an exponent.
    std::string digits;
    long long intDigits = 0;
    bool sawDecimal = false;
    bool lastWasDigit = false;
    while (pos < size) {
        const char16_t c = text[pos];
        if (IsDigit(c)) {
            digits += static_cast<char>(c);
            if (!sawDecimal) {
                ++intDigits;
            }
            lastWasDigit = true;
            ++pos;
        } else if (!sawDecimal && StartsWith(text, pos, locale.Decimal)) {
            sawDecimal = true;
            lastWasDigit = false;
            pos += locale.Decimal.size();
        } else if (!sawDecimal && lastWasDigit && StartsWith(text, pos, locale.Thousands) &&
                   pos + locale.Thousands.size() < size &&
                   IsDigit(text[pos + locale.Thousands.size()])) {
            pos += locale.Thousands.size();
        } else {
            break;
        }
    }
    if (digits.empty()) {
        return TParseResult::prInvalid;
    }

    long long exponent = 0;
    // An 'e' without digits after it (and an optional sign) is left unread, so "12e" fails the
    // final check instead of reading as 12.
    if (pos < size && (text[pos] == u'e' || text[pos] == u'E')) {
        std::size_t p = pos + 1;
        bool expNegative = false;
        if (p < size && (text[p] == u'+' || text[p] == u'-')) {
            expNegative = text[p] == u'-';
            ++p;
        }
        if (p < size && IsDigit(text[p])) {
            while (p < size && IsDigit(text[p])) {
                // Capped: anything this large is an overflow or a zero anyway.
                if (exponent < 100000) {
                    exponent = exponent * 10 + (text[p] - u'0');
                }
                ++p;
            }
            exponent = expNegative ? -exponent : exponent;
            pos = p;
        }
    }

    // A trailing sign counts only when none came before, so "5-" is -5 but "-5-" is invalid; a
    // closing parenthesis ends the suffix at once, so currency written after ")" is rejected, and
    // an unclosed "(" leaves paren set.
    for (;;) {
        skipSpaces();
        if (pos == size) {
            break;
        }
        const char16_t c = text[pos];
        if (!currencySeen && StartsWith(text, pos, locale.Currency)) {
            currencySeen = true;
            pos += locale.Currency.size();
        } else if (!signSeen && !paren && (c == u'+' || c == u'-')) {
            signSeen = true;
            negative = c == u'-';
            ++pos;
        } else if (paren && c == u')') {
            paren = false;
            ++pos;
            break;
        } else {
            break;
        }
    }
    skipSpaces();
    if (pos != size || paren) {
        return TParseResult::prInvalid;
    }

    // Exact decimal rounding: the integer part from the digits, then half to even on the rest.
    std::size_t lead = 0;
    // Leading zeros are dropped so that integerDigits counts significant places; an all-zero
    // mantissa is 0 whatever its sign or exponent.
    while (lead < digits.size() && digits[lead] == '0') {
        ++lead;
    }
    if (lead == digits.size()) {
        result = 0;
        return TParseResult::prOk;
    }
    const std::string significant = digits.substr(lead);
    // Worked example: "0.0042e3" gives digits "00042", intDigits 1, lead 3 and exponent 3, so
    // integerDigits is 1, magnitude 4 and the next digit '2' rounds down: 4.
    const long long integerDigits = intDigits - static_cast<long long>(lead) + exponent;
    // More than ten places always exceeds 2147483648, and returning here keeps magnitude within
    // ten digits; a negative integerDigits means a value below 0.1, leaving magnitude 0 unrounded.
    if (integerDigits > 10) {
        return TParseResult::prOverflow;
    }
    long long magnitude = 0;
    for (long long i = 0; i < integerDigits; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        // Places past the end of the mantissa are zeros supplied by a positive exponent: "12e3"
        // builds 12000.
        magnitude = magnitude * 10 + (idx < significant.size() ? significant[idx] - '0' : 0);
    }
    if (integerDigits >= 0) {
        const auto first = static_cast<std::size_t>(integerDigits);
        if (first < significant.size()) {
            const char half = significant[first];
            const bool restNonZero =
                significant.find_first_not_of('0', first + 1) != std::string::npos;
            // Half to even on the exact decimal digits: "2.5" stays 2, "3.5" becomes 4, "2.51"
            // becomes 3 because a later digit is non-zero.
            if (half > '5' || (half == '5' && (restNonZero || (magnitude % 2) != 0))) {
                ++magnitude;
            }
        }
    }
    // The negative limit is one larger, so "-2147483648" is accepted while "2147483648" overflows.
    if (negative ? magnitude > 2147483648LL : magnitude > 2147483647LL) {
        return TParseResult::prOverflow;
    }
    result = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return TParseResult::prOk;
}

// Works on the 8-bit text with no locale: no separators, no currency, no trailing spaces, and only
// spaces, not tabs, before the sign; the sign comes before any hex prefix, e.g. "-$10" is -16.
std::optional<std::int32_t> ParseIntegerLiteral(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    bool hex = false;
    if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
        hex = true;
        ++pos;
    } else if (text.size() - pos >= 2 && text[pos] == '0' &&
               (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }
    if (pos == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16u : 10u) + digit;
        if (value > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    if (hex) {
        // Eight hexadecimal digits are the 32 bits of the integer.
        const auto bits = static_cast<std::uint32_t>(value);
        const auto signedValue = static_cast<std::int32_t>(bits);
        // A sign on a hex literal negates the 32-bit pattern, so "-$1" is -1 and "-$FFFFFFFF" is
        // 1.
        return negative ? static_cast<std::int32_t>(0u - bits) : signedValue;
    }
    if (negative ? value > 2147483648ull : value > 2147483647ull) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<long long>(value);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t ValueToInteger(const xls::TXLSValue& value, const TLocaleInfo& locale) {
    using xls::TXLSValueKind;
    // Integers pass unchanged, true is -1 and false 0, both text kinds go through TextToInteger,
    // and Null and Array throw the cannot-convert message naming their kind.
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        ThrowCannotConvert("Null");
    case TXLSValueKind::vkNumber:
        return RoundToInt32(value.AsNumber(), "Double");
    case TXLSValueKind::vkInteger:
        return value.AsInteger();
    case TXLSValueKind::vkDate:
        return RoundToInt32(value.AsDate(), "Date");
    case TXLSValueKind::vkText:
        return TextToInteger(xls::WideToAnsi(value.AsText()), locale);
    case TXLSValueKind::vkAnsiText:
        return TextToInteger(value.AsAnsiText(), locale);
    case TXLSValueKind::vkBoolean:
        return value.AsBoolean() ? -1 : 0;
    case TXLSValueKind::vkArray:
        break;
    }
    ThrowCannotConvert("Array");
}

std::optional<QString> DateToText(double date, const TLocaleInfo& locale) {
    // Days 1 January 100 .. 31 December 9999 counted from 30 December 1899.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) {
        return std::nullopt;
    }
    // The fraction's absolute value, rounded to whole seconds, is the time of day: 2.75 is day 2
    // (1 January 1900) at 64800 seconds, 18:00:00.
    auto days = static_cast<long long>(std::trunc(date));
    auto seconds =
        static_cast<long long>(std::nearbyint(std::fabs(date - std::trunc(date)) * 86400.0));
    if (seconds >= 86400) {
        // Midnight of the next calendar day. Before the epoch the whole-day part counts backwards
        // while the fraction still runs forward through the day (-1.25 is 29 December, 6:00), so
        // the next day is one nearer to zero there too: the day number grows in both directions.
        seconds = 0;
        ++days;
    }
    const QDate day = QDate(1899, 12, 30).addDays(days);
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    // Besides an invalid date, this catches a carry past the last day: a value just under 2958466
    // whose fraction rounds up to the next midnight lands on 1 January 10000.
    if (!day.isValid() || day.year() > 9999) {
        return std::nullopt;
    }
    const QString timeText = locale.Locale.toString(time, locale.TimeFormat);
    // The whole-day part 0 is the "no date" day: such a value is a time of day only (even
    // midnight). A value without a fraction is a date only.
    if (days == 0) {
        return timeText;
    }
    const QString dateText = locale.Locale.toString(day, locale.DateFormat);
    if (seconds == 0) {
        return dateText;
    }
    return dateText + u' ' + timeText;
}

std::string ValueToMessageText(const xls::TXLSValue& value, const TLocaleInfo& locale) {
    using xls::TXLSValueKind;
    // Null gives an empty text; numbers go through NumberToMessageText; a date outside the
    // calendar throws instead of yielding text; booleans are "True" or "False" whatever the
    // locale.
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        return {};
    case TXLSValueKind::vkText:
        return xls::WideToAnsi(value.AsText());
    case TXLSValueKind::vkAnsiText:
        return value.AsAnsiText();
    case TXLSValueKind::vkNumber:
        return NumberToMessageText(value.AsNumber());
    case TXLSValueKind::vkInteger:
        return NumberToMessageText(value.AsInteger());
    case TXLSValueKind::vkDate:
        if (const auto text = DateToText(value.AsDate(), locale)) {
            return xls::WideToAnsi(text->toStdU16String());
        }
        throw EVariantError("Could not convert variant of type (Date) into type (String)");
    case TXLSValueKind::vkBoolean:
        return BoolToText(value.AsBoolean());
    case TXLSValueKind::vkArray:
        break;
    }
    throw EVariantError("Could not convert variant of type (Array) into type (String)");
}

} // namespace lumatick
