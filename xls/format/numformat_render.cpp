// Number-format rendering: a value laid out through one parsed section. Numbers start from their 15
// significant decimal digits and round half away from zero on those, as a spreadsheet does
// (1.005 shows as 1.01 with 0.00, although the double is a little below 1.005).
#include "xls/base/decimal.h"
#include "xls/format/numformat_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace xls {

namespace numfmt {

namespace {

// A rounded magnitude: integer digits without leading zeros ("" for 0) and exactly the asked
// number of decimals.
struct TFixed {
    std::string Int;
    std::string Frac;
};

// d rounded half away from zero to `decimals` decimals.
TFixed SplitDecimal(const TXLSDecimal& d, int decimals) {
    // Exponent places the decimal point after that many of the decimal's digits (0.d1d2.. x
    // 10^Exponent), so kept counts the digits up to the last shown decimal. For 1.005 with two
    // decimals: digits 1005, Exponent 1, kept 3 and s "100". The dropped '5' rounds s to "101",
    // which splits into Int "1" and Frac "01".
    TFixed r;
    const long long kept = static_cast<long long>(d.Exponent) + decimals;
    std::string s;
    // A negative kept means the value never reaches the last shown place, so s stays empty and the
    // result is zero. With kept 0, s starts empty but the first digit can still round it up: 0.6
    // with no decimals gives "1".
    if (kept >= 0 && d.Count > 0) {
        s.assign(static_cast<std::size_t>(kept), '0');
        // Places past the last known digit keep their '0'.
        for (long long i = 0; i < kept && i < d.Count; ++i) {
            s[static_cast<std::size_t>(i)] = d.Digits[static_cast<std::size_t>(i)];
        }
        // The first dropped digit alone decides. A 5 or more rounds the magnitude up, which is
        // away from zero.
        if (kept < d.Count && d.Digits[static_cast<std::size_t>(kept)] >= '5') {
            // The carry runs from the right. A run of nines all turns to zeros and leaves i at 0,
            // so a new leading '1' goes in front, as 999 becomes 1000.
            std::size_t i = s.size();
            for (; i > 0; --i) {
                if (s[i - 1] == '9') {
                    s[i - 1] = '0';
                } else {
                    ++s[i - 1];
                    break;
                }
            }
            if (i == 0) {
                s.insert(s.begin(), '1');
            }
        }
    }
    // Left-padding makes the last `places` characters exist for the decimals. 0.05 to two decimals
    // gives s "5", padded to "05", so Int is "" and Frac is "05".
    const auto places = static_cast<std::size_t>(decimals);
    if (s.size() < places) {
        s.insert(0, places - s.size(), '0');
    }
    r.Int = s.substr(0, s.size() - places);
    r.Frac = s.substr(s.size() - places);
    // Dropping every leading zero keeps a zero integer part as the empty string.
    const std::size_t nonZero = r.Int.find_first_not_of('0');
    r.Int.erase(0, nonZero == std::string::npos ? r.Int.size() : nonZero);
    return r;
}

// Zero is answered directly: an empty integer part and all-zero decimals, without forming its
// 15-digit decimal.
TFixed SplitRounded(double a, int decimals) {
    if (a == 0) {
        return {std::string(), std::string(static_cast<std::size_t>(decimals), '0')};
    }
    return SplitDecimal(RoundTo15(a), decimals);
}

// A 24-character buffer holds any long long with its sign, so to_chars cannot run out of room.
// Negative values keep their '-'.
std::string IntegerDigits(long long n) {
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), n);
    return {buf.data(), res.ptr};
}

// Widens each byte to one UTF-16 unit. The callers here pass only ASCII digits and letters.
void AppendAscii(std::u16string& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(static_cast<char16_t>(c));
    }
}

// Zeros go in front up to width, and a number already that wide is written in full. Width 2 turns
// 7 into 07 and leaves 123 alone.
void AppendPadded(std::u16string& out, long long n, int width) {
    const std::string digits = IntegerDigits(n);
    if (static_cast<int>(digits.size()) < width) {
        out.append(static_cast<std::size_t>(width) - digits.size(), u'0');
    }
    AppendAscii(out, digits);
}

// Digit places filled from the right: each place shows one digit, the leftmost also every digit
// beyond the places; places without a digit show '0', a space ('?') or nothing ('#').
class TRightAligned {
public:
    TRightAligned(std::string digits, int places, bool grouping, char16_t separator)
        : FDigits(std::move(digits)), FPlaces(places), FGrouping(grouping), FSeparator(separator) {}

    // p is the power of ten this place stands for, with the units at 0. The first place also
    // writes every digit above the places, so no digit is lost. For 1234567 under #,##0 (four
    // places, grouping), the first call writes 1, a comma, 2, 3, 4 and a comma. The next three
    // calls write 5, 6 and 7, giving 1,234,567.
    void Emit(std::u16string& out, char16_t place) {
        const int len = static_cast<int>(FDigits.size());
        const int p = FPlaces - 1 - FNext;
        if (FNext == 0) {
            for (int q = len - 1; q > p; --q) {
                out.push_back(
                    static_cast<char16_t>(FDigits[static_cast<std::size_t>(len - 1 - q)]));
                Separate(out, q);
            }
        }
        ++FNext;
        // Calls beyond the place count write nothing.
        if (p < 0) {
            return;
        }
        // A place without a digit returns before Separate, so no separator is written for it.
        // Under #,##0 the value 12 shows as 12, not ,12.
        if (p < len) {
            out.push_back(static_cast<char16_t>(FDigits[static_cast<std::size_t>(len - 1 - p)]));
        } else if (place == u'0') {
            out.push_back(u'0');
        } else {
            if (place == u'?') {
                out.push_back(u' ');
            }
            return;
        }
        Separate(out, p);
    }

private:
    // A separator follows each digit whose position is a non-zero multiple of three.
    void Separate(std::u16string& out, int position) const {
        if (FGrouping && position > 0 && position % 3 == 0) {
            out.push_back(FSeparator);
        }
    }

    std::string FDigits;
    int FPlaces;
    bool FGrouping;
    char16_t FSeparator;
    // The count of places emitted so far. Digit tokens must call Emit left to right.
    int FNext = 0;
};

// Decimal places filled from the left; trailing zeros under '#' and '?' places are left out (a
// space for '?').
class TLeftAligned {
public:
    // Decimals (trimZeros) show every place up to the last significant one; a denominator shows
    // its digits and pads the places after them.
    TLeftAligned(std::string digits, const std::vector<char16_t>& places, bool trimZeros)
        : FDigits(std::move(digits)) {
        // FShown is how many leading places show digits of FDigits.
        FShown = static_cast<int>(places.size());
        if (!trimZeros) {
            // A denominator shows no more digits than it has. The remaining places fall to the
            // place rule in Emit.
            FShown = std::min(FShown, static_cast<int>(FDigits.size()));
        } else {
            while (FShown > 0) {
                const auto i = static_cast<std::size_t>(FShown - 1);
                const char digit = i < FDigits.size() ? FDigits[i] : '0';
                if (digit != '0' || places[i] == u'0') {
                    break;
                }
                --FShown;
            }
        }
    }

    // The i-th call writes the i-th digit while i is below FShown.
    void Emit(std::u16string& out, char16_t place) {
        const int i = FNext++;
        if (i < FShown) {
            out.push_back(static_cast<std::size_t>(i) < FDigits.size()
                              ? static_cast<char16_t>(FDigits[static_cast<std::size_t>(i)])
                              : u'0');
        } else if (place == u'0') {
            out.push_back(u'0');
        } else if (place == u'?') {
            out.push_back(u' ');
        }
    }

private:
    std::string FDigits;
    int FShown = 0;
    int FNext = 0;
};

// Collects place characters of one part in token order, the order RenderDigits calls Emit in. So
// entry i of the vector is the place of the i-th Emit.
std::vector<char16_t> PlacesOf(const TSection& s, TDigitPart part) {
    std::vector<char16_t> places;
    for (const TToken& t : s.Tokens) {
        if (t.Kind == TTokenKind::tkDigit && t.Part == part) {
            places.push_back(t.Ch);
        }
    }
    return places;
}

// Division that rounds toward negative infinity: FloorDiv(-1, 3) is -1 where / gives 0. Negative
// exponents and the date era split need it.
long long FloorDiv(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The closest fraction to f (>= 0) with a denominator of at most maxDenominator; the smaller
// denominator on a tie.
void ClosestFraction(double f, int maxDenominator, long long& numerator, long long& denominator) {
    // The search starts from 0/1 with error f. Only a strictly smaller error replaces the best,
    // and an exact hit ends the scan. For 0.75 with at most 9, d 1 gives 1/1, d 2 ties and is not
    // taken, d 3 gives 2/3, and d 4 hits 3/4. The result can equal 1: 0.99 gives 1/1.
    numerator = 0;
    denominator = 1;
    double best = f;
    for (int d = 1; d <= maxDenominator; ++d) {
        const double n = std::round(f * d);
        const double error = std::fabs(f - n / d);
        if (error < best) {
            best = error;
            numerator = static_cast<long long>(n);
            denominator = d;
            if (error == 0) {
                break;
            }
        }
    }
}

// Unsigned digit strings for each part of a section. ExpNegative carries the exponent's sign apart
// from its digits.
struct TParts {
    std::string Int;
    std::string Frac;
    std::string Exp;
    bool ExpNegative = false;
    std::string Numerator;
    std::string Denominator;
    bool HideFraction = false; // a whole number under a fraction code: the fraction as spaces
};

TParts DecimalParts(const TSection& s, double a) {
    TParts parts;
    // Without E, the magnitude is only rounded to the section's decimal places.
    if (!s.Scientific) {
        TFixed f = SplitRounded(a, s.DecimalPlaces);
        parts.Int = std::move(f.Int);
        parts.Frac = std::move(f.Frac);
        return parts;
    }
    long long exponent = 0;
    if (a != 0) {
        // e10 is the power of ten of the leading digit. A plain code gives the mantissa
        // max(places, 1) integer digits, while engineering codes pick a multiple of the integer
        // places. 12345 under 0.00E+00 gets exponent 4 and shows 1.23E+04. Under ##0.0E+0 it gets
        // FloorDiv(4, 3) x 3 = 3, mantissa 12.345, and shows 12.3E+3.
        const TXLSDecimal d = RoundTo15(a);
        const long long e10 = d.Exponent - 1;
        const int places = s.IntegerPlaces;
        const bool engineering = s.IntegerHasHash && places > 1;
        exponent = engineering ? FloorDiv(e10, places) * places : e10 - std::max(places, 1) + 1;
        // With no integer places the whole mantissa lies below 1. 12345 under .00E+00 becomes
        // 0.12345 and shows .12E+05.
        if (places == 0) {
            exponent = e10 + 1;
        }
        const int allowed = engineering ? places : std::max(places, 1);
        // Rounding can add an integer digit. The exponent then moves up one step and the split is
        // redone: 9.996 under 0.00E+00 first gives 10.00, then 1.00E+01.
        for (int attempt = 0; attempt < 3; ++attempt) {
            TXLSDecimal m = d;
            m.Exponent = static_cast<int>(d.Exponent - exponent);
            TFixed f = SplitDecimal(m, s.DecimalPlaces);
            if (static_cast<int>(f.Int.size()) > allowed && places > 0) {
                exponent += engineering ? places : 1; // 9.99 rounded up to 10.0
                continue;
            }
            parts.Int = std::move(f.Int);
            parts.Frac = std::move(f.Frac);
            break;
        }
    } else {
        // Zero keeps exponent 0 and an empty integer part.
        parts.Frac.assign(static_cast<std::size_t>(s.DecimalPlaces), '0');
    }
    parts.ExpNegative = exponent < 0;
    parts.Exp = IntegerDigits(exponent < 0 ? -exponent : exponent);
    if (parts.Exp == "0") {
        parts.Exp.clear(); // '0' places show the zero; a lone '#' shows nothing, as for integers
    }
    return parts;
}

TParts FractionParts(const TSection& s, double a) {
    TParts parts;
    // With integer places the whole part is split off. Without them the whole value goes into the
    // numerator, so 1.5 under ?/? shows 3/2.
    const bool whole = s.IntegerPlaces > 0;
    double integer = whole ? std::floor(a) : 0;
    const double f = a - integer;
    long long n = 0;
    long long d = 1;
    // A fixed denominator only rounds the numerator: 0.3 over 16 gives round(4.8) = 5, so 5/16.
    if (s.FixedDenominator > 0) {
        d = s.FixedDenominator;
        n = static_cast<long long>(std::round(f * static_cast<double>(d)));
    } else {
        int maxDenominator = 1;
        for (int i = 0; i < std::min(s.DenominatorPlaces, 5); ++i) {
            maxDenominator *= 10;
        }
        ClosestFraction(f, std::max(maxDenominator - 1, 1), n, d);
    }
    // A fraction that rounded up to a whole one carries into the integer part. 2.999 under # ?/?
    // finds 1/1 and shows 3.
    if (whole && n == d) {
        integer += 1;
        n = 0;
    }
    // Below 1 the integer part is empty, so a '#' place shows nothing: 0.5 under # ?/? shows "
    // 1/2".
    parts.Int = integer >= 1 ? SplitRounded(integer, 0).Int : std::string();
    // A whole number under a chosen denominator hides its fraction as spaces, while a fixed
    // denominator shows 0/16. Zero gets Int "0" so the cell is not blank.
    if (whole && n == 0) {
        parts.HideFraction = s.FixedDenominator == 0;
        if (integer < 1) {
            parts.Int = "0";
        }
    }
    parts.Numerator = IntegerDigits(n);
    parts.Denominator = IntegerDigits(d);
    return parts;
}

// a is the magnitude, already scaled, and the sign is added by RenderNumber. One aligner per part
// is built first. The tokens are then walked once, each digit token taking the next place of its
// own part.
std::u16string RenderDigits(const TSection& s, double a, const TXLSNumberLocale& locale) {
    const TParts parts = s.Fraction ? FractionParts(s, a) : DecimalParts(s, a);
    TRightAligned integer(parts.Int, s.IntegerPlaces, s.Grouping, locale.Thousands);
    TLeftAligned decimals(parts.Frac, PlacesOf(s, TDigitPart::dpDecimal), true);
    TRightAligned exponent(parts.Exp, s.ExponentPlaces, false, 0);
    TRightAligned numerator(parts.Numerator, s.NumeratorPlaces, false, 0);
    TLeftAligned denominator(parts.Denominator, PlacesOf(s, TDigitPart::dpDenominator), false);
    std::u16string out;
    for (const TToken& t : s.Tokens) {
        switch (t.Kind) {
        case TTokenKind::tkLiteral:
            out.append(t.Text);
            break;
        case TTokenKind::tkDigit:
            switch (t.Part) {
            case TDigitPart::dpInteger:
                integer.Emit(out, t.Ch);
                break;
            case TDigitPart::dpDecimal:
                decimals.Emit(out, t.Ch);
                break;
            case TDigitPart::dpExponent:
                exponent.Emit(out, t.Ch);
                break;
            case TDigitPart::dpNumerator:
                // A hidden fraction prints one space per place and per bar, so whole and
                // fractional values line up in a column.
                if (parts.HideFraction) {
                    out.push_back(u' ');
                } else {
                    numerator.Emit(out, t.Ch);
                }
                break;
            case TDigitPart::dpDenominator:
                if (parts.HideFraction) {
                    out.push_back(u' ');
                } else {
                    std::u16string piece;
                    denominator.Emit(piece, t.Ch);
                    out.append(piece);
                }
                break;
            case TDigitPart::dpNone:
                break;
            }
            break;
        case TTokenKind::tkPoint:
            out.push_back(locale.Decimal);
            break;
        case TTokenKind::tkPercent:
            out.push_back(u'%');
            break;
        case TTokenKind::tkSlash:
            out.push_back(parts.HideFraction ? u' ' : u'/');
            break;
        case TTokenKind::tkFixedDenominator:
            // Spaces as wide as the fixed denominator keep the width when the fraction is hidden.
            if (parts.HideFraction) {
                out.append(parts.Denominator.size(), u' ');
            } else {
                AppendAscii(out, parts.Denominator);
            }
            break;
        case TTokenKind::tkExponent:
            // A negative exponent always shows its minus; the plus shows only when the code wrote
            // E+.
            out.push_back(u'E');
            if (parts.ExpNegative) {
                out.push_back(u'-');
            } else if (t.Ch == u'+') {
                out.push_back(u'+');
            }
            break;
        case TTokenKind::tkGeneral:
            // A General token inside a number section shows the General text of the scaled
            // magnitude.
            out.append(GeneralText(a, locale));
            break;
        default:
            break; // grouping commas, @ in a number section
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Dates

struct TCivil {
    // Day can be 0, for serial 0 of the 1900 system.
    long long Year = 1900;
    int Month = 1;
    int Day = 0;
};

// The proleptic Gregorian date `days` days after 1970-01-01.
TCivil CivilFromDays(long long days) {
    // Counting from 1 March of year 0, 719468 days before 1970-01-01, puts each leap day at the
    // end of a year. Days then split into 400-year eras of 146097 days, a year of the era, a
    // March-based day of the year, and a month from the 153-days-per-five-months cycle. January
    // and February belong to the following year. For days 0: doe 135080, yoe 369, doy 306, mp 10,
    // giving day 1, month 1, year 1970.
    days += 719468;
    const long long era = FloorDiv(days, 146097);
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    TCivil c;
    c.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.Year = yoe + era * 400 + (c.Month <= 2 ? 1 : 0);
    return c;
}

// Days from 1970-01-01 to 1899-12-30 and to 1904-01-01.
constexpr long long Epoch1899 = -25569;
constexpr long long Epoch1904 = -24107;

// Serial 1 lands on 1 January 1900 through the added day. Serial 61 needs no shift and gives 1
// March 1900.
TCivil DateOfSerial(long long days, TXLSDateSystem system) {
    if (system == TXLSDateSystem::ds1904) {
        return CivilFromDays(Epoch1904 + days);
    }
    // The 1900 system counts 29 February 1900, which never was: serial 60 is that day, serials
    // before it are one day later than a plain count from 30 December 1899 gives, and serial 0
    // reads as 0 January 1900.
    if (days == 0) {
        return {1900, 1, 0};
    }
    if (days == 60) {
        return {1900, 2, 29};
    }
    return CivilFromDays(Epoch1899 + days + (days < 60 ? 1 : 0));
}

constexpr std::array<std::u16string_view, 12> MonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
// English names only. DayNames starts at Sunday to match the weekday index in RenderDate.
constexpr std::array<std::u16string_view, 7> DayNames = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

// The largest serial a date format shows: 31 December 9999 in the 1900 system.
constexpr double LastSerial = 2958466;

std::u16string RenderDate(const TSection& s, double a, TXLSDateSystem system) {
    // The 1904 system starts 1462 days later, so its last serial is that much smaller. Writing the
    // test as !(a >= 0) also rejects NaN.
    const double last = system == TXLSDateSystem::ds1904 ? LastSerial - 1462 : LastSerial;
    if (!(a >= 0) || a >= last) {
        return u"#######"; // no date before the first or after the last day
    }
    // The time rounds to the precision shown, carrying into minutes, hours and the day.
    long long scale = 1;
    // scale is 10 to the sub-second digit count, and a day has 86400 x scale ticks. Under h:mm:ss,
    // 59.6 seconds past noon rounds to 12:01:00. Since a is not negative, / and % need no floor.
    for (int i = 0; i < s.SubSecondDigits; ++i) {
        scale *= 10;
    }
    const long long ticksPerDay = 86400 * scale;
    const auto ticks = static_cast<long long>(std::round(a * static_cast<double>(ticksPerDay)));
    const long long days = ticks / ticksPerDay;
    const long long inDay = ticks % ticksPerDay;
    const long long seconds = inDay / scale;
    const long long fraction = inDay % scale;
    const long long totalSeconds = ticks / scale;
    // For a = 1.75 with no sub-seconds: ticks 151200, days 1, seconds 64800, hour 18. The total of
    // 151200 seconds feeds the elapsed tokens.
    const TCivil date = DateOfSerial(days, system);
    // Weekdays count in 1900-system serials, so a 1904 serial is shifted by the 1462 days between
    // the systems.
    const long long serial1900 = system == TXLSDateSystem::ds1904 ? days + 1462 : days;
    // Serial 1 was a Sunday in the 1900 system's count (its 29 February included).
    const auto weekday = static_cast<std::size_t>((serial1900 + 6) % 7);
    const long long hour = seconds / 3600;
    std::u16string out;
    for (const TToken& t : s.Tokens) {
        switch (t.Kind) {
        case TTokenKind::tkLiteral:
            out.append(t.Text);
            break;
        case TTokenKind::tkYear:
            // y and yy show the last two digits; any longer run shows four.
            if (t.Width <= 2) {
                AppendPadded(out, date.Year % 100, 2);
            } else {
                AppendPadded(out, date.Year, 4);
            }
            break;
        case TTokenKind::tkMonth: {
            const std::u16string_view name = MonthNames[static_cast<std::size_t>(date.Month - 1)];
            // m and mm show the number padded to the run's width. mmm shows three letters, mmmm
            // the full name, and five letters the initial.
            if (t.Width <= 2) {
                AppendPadded(out, date.Month, t.Width);
            } else if (t.Width == 3) {
                out.append(name.substr(0, 3));
            } else if (t.Width == 4) {
                out.append(name);
            } else {
                out.push_back(name.front());
            }
            break;
        }
        case TTokenKind::tkDay:
            // d and dd show the day of the month; ddd and longer show the weekday.
            if (t.Width <= 2) {
                AppendPadded(out, date.Day, t.Width);
            } else if (t.Width == 3) {
                out.append(DayNames[weekday].substr(0, 3));
            } else {
                out.append(DayNames[weekday]);
            }
            break;
        case TTokenKind::tkHour: {
            long long shown = hour;
            // On a twelve-hour clock, hours 0 and 12 show as 12, and 13 to 23 as 1 to 11.
            if (s.TwelveHour) {
                shown = hour % 12 == 0 ? 12 : hour % 12;
            }
            AppendPadded(out, shown, std::min(t.Width, 2));
            break;
        }
        case TTokenKind::tkMinute:
            // Minutes and seconds wrap within the hour and the minute. Runs longer than two
            // letters still pad to two.
            AppendPadded(out, seconds / 60 % 60, std::min(t.Width, 2));
            break;
        case TTokenKind::tkSecond:
            AppendPadded(out, seconds % 60, std::min(t.Width, 2));
            break;
        case TTokenKind::tkSubSecond: {
            std::u16string digits;
            // fraction holds the tick rounding at the section's sub-second count. Each token shows
            // the first Width of those digits after a point.
            AppendPadded(digits, fraction, s.SubSecondDigits);
            out.push_back(u'.');
            out.append(digits.substr(0, static_cast<std::size_t>(t.Width)));
            break;
        }
        case TTokenKind::tkAmPm: {
            // The marker as written: "AM/PM" gives AM or PM, "a/p" gives a or p.
            const std::size_t bar = t.Text.find(u'/');
            // The text before the slash is used before noon and the text after it from noon on.
            out.append(hour < 12 ? t.Text.substr(0, bar) : t.Text.substr(bar + 1));
            break;
        }
        case TTokenKind::tkElapsedHour:
            // Elapsed tokens count whole days too and never wrap: 1.75 under [h] shows 42.
            AppendPadded(out, totalSeconds / 3600, t.Width);
            break;
        case TTokenKind::tkElapsedMinute:
            AppendPadded(out, totalSeconds / 60, t.Width);
            break;
        case TTokenKind::tkElapsedSecond:
            AppendPadded(out, totalSeconds, t.Width);
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

std::u16string RenderNumber(const TSection& s, double value, bool minus, TXLSDateSystem system,
                            TXLSNumberLocale locale) {
    if (!std::isfinite(value)) {
        return u"#NUM!";
    }
    std::u16string out;
    if (minus) {
        out.push_back(u'-');
    }
    // A negative date shows only the hashes, with no minus.
    if (s.Kind == TSectionKind::skDate) {
        if (minus) {
            return u"#######"; // a date before the first day
        }
        out.append(RenderDate(s, value, system));
        return out;
    }
    // Each % multiplies by 100 and each scaling comma divides by 1000. 1234567 under #,##0,
    // becomes 1234.567 and shows 1,235.
    double a = value;
    for (int i = 0; i < s.Percent; ++i) {
        a *= 100;
    }
    for (int i = 0; i < s.ScaleCommas; ++i) {
        a /= 1000;
    }
    out.append(RenderDigits(s, a, locale));
    return out;
}

// Only literals and @ count. Each @ inserts the whole text, and digit places and other tokens show
// nothing.
std::u16string RenderText(const TSection& section, std::u16string_view text) {
    std::u16string out;
    for (const TToken& t : section.Tokens) {
        if (t.Kind == TTokenKind::tkText) {
            out.append(text);
        } else if (t.Kind == TTokenKind::tkLiteral) {
            out.append(t.Text);
        }
    }
    return out;
}

} // namespace numfmt

std::u16string GeneralText(double value, TXLSNumberLocale locale) {
    if (!std::isfinite(value)) {
        return u"#NUM!";
    }
    // Zero gives "0" with no sign or decimals.
    if (value == 0) {
        return u"0";
    }
    std::u16string out;
    if (value < 0) {
        out.push_back(u'-');
    }
    const TXLSDecimal d = RoundTo15(std::fabs(value));
    const int e = d.Exponent; // |value| = 0.d1d2.. x 10^e
    // fixed writes the magnitude rounded to `decimals`, dropping trailing zeros and a bare point.
    // It writes "0" for an empty integer part and returns how many integer digits it wrote.
    const auto fixed = [&](int decimals) {
        numfmt::TFixed f = numfmt::SplitDecimal(d, decimals);
        const std::size_t last = f.Frac.find_last_not_of('0');
        f.Frac.erase(last == std::string::npos ? 0 : last + 1);
        numfmt::AppendAscii(out, f.Int.empty() ? "0" : f.Int);
        if (!f.Frac.empty()) {
            out.push_back(locale.Decimal);
            numfmt::AppendAscii(out, f.Frac);
        }
        return f.Int.size();
    };
    // Eleven characters: whole numbers of up to eleven digits, ten significant digits between,
    // nine decimals below 1, and small numbers only while their digits fit in those decimals.
    if (e >= 1 && e <= 11) {
        // Whole parts of 1 to 11 digits keep ten significant digits. 1234.56789012 has e 4 and
        // gets 6 decimals, showing 1234.56789.
        const std::size_t size = out.size();
        if (fixed(std::max(0, 10 - e)) <= 11) {
            return out;
        }
        out.resize(size); // 99999999999.6 rounded up to twelve digits
    } else if (e >= -3 && e <= 0) {
        // From 0.0001 up to below 1 the value gets nine decimals: 0.000123456789, with e -3, shows
        // 0.000123457.
        fixed(9);
        return out;
    } else if (e >= -8 && e < -3) {
        // Small numbers stay fixed while their digits, rounded to twelve decimals, fit in nine.
        numfmt::TFixed f = numfmt::SplitDecimal(d, 12);
        const std::size_t last = f.Frac.find_last_not_of('0');
        if (last != std::string::npos && last < 9) {
            fixed(9);
            return out;
        }
    }
    // Scientific: a mantissa of up to six significant digits, an exponent of two digits at least.
    int exponent = e - 1;
    TXLSDecimal m = d;
    m.Exponent = 1;
    numfmt::TFixed f = numfmt::SplitDecimal(m, 5);
    // Re-splitting with Exponent 0 gives 1.00000, so 9999996000000 shows 1E+13.
    if (f.Int.size() > 1) { // 9.999996 rounded up to 10.00000
        ++exponent;
        m.Exponent = 0;
        f = numfmt::SplitDecimal(m, 5);
    }
    const std::size_t last = f.Frac.find_last_not_of('0');
    f.Frac.erase(last == std::string::npos ? 0 : last + 1);
    numfmt::AppendAscii(out, f.Int);
    if (!f.Frac.empty()) {
        out.push_back(locale.Decimal);
        numfmt::AppendAscii(out, f.Frac);
    }
    out.push_back(u'E');
    // The exponent always carries a sign and at least two digits: 1.5e-7 shows 1.5E-07.
    out.push_back(exponent < 0 ? u'-' : u'+');
    numfmt::AppendPadded(out, exponent < 0 ? -exponent : exponent, 2);
    return out;
}

} // namespace xls
