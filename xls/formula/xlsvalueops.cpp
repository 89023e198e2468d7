// Value conversions, arithmetic, the power rule and comparisons of formula evaluation.
#include "xls/formula/xlsvalueops.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/numtext.h"

namespace xls {

// Maps each fault kind to its message text; mfNone breaks out of the switch, so it and any value
// outside the enumerators get the text at the end.
const char* MathFaultMessage(TXLSMathFault fault) {
    switch (fault) {
    case TXLSMathFault::mfNone:
        break;
    case TXLSMathFault::mfFloatOverflow:
        return "Floating point overflow";
    case TXLSMathFault::mfInvalidOperation:
        return "Invalid floating point operation";
    case TXLSMathFault::mfDivisionByZero:
        return "Floating point division by zero";
    case TXLSMathFault::mfInvalidVariantOp:
        return "Invalid variant operation";
    case TXLSMathFault::mfIntegerOverflow:
        return "Integer overflow";
    case TXLSMathFault::mfStackOverflow:
        return "Stack overflow";
    }
    return "Invalid floating point operation";
}

void RaiseMathError(TXLSMathFault fault) {
    throw TXLSMathError(fault);
}

// Integers and floats share vcNumber and dates get their own class. Arrays fall to vcOther, which
// ConvertValue answers with evValue for any wanted kind it converts to.
TXLSValueClass ClassOf(const TXLSValue& value) {
    switch (value.Kind()) {
    case TXLSValueKind::vkNull:
        return TXLSValueClass::vcNull;
    case TXLSValueKind::vkNumber:
    case TXLSValueKind::vkInteger:
        return TXLSValueClass::vcNumber;
    case TXLSValueKind::vkDate:
        return TXLSValueClass::vcDateTime;
    case TXLSValueKind::vkText:
    case TXLSValueKind::vkAnsiText:
        return TXLSValueClass::vcText;
    case TXLSValueKind::vkBoolean:
        return TXLSValueClass::vcBoolean;
    case TXLSValueKind::vkArray:
        return TXLSValueClass::vcOther;
    }
    return TXLSValueClass::vcOther;
}

// Null, texts, booleans and arrays read as 0 here. A TRUE reaching arithmetic unconverted
// therefore counts as 0, not 1; conversion to wkNumber has to happen first.
double NumericValue(const TXLSValue& value) {
    switch (value.Kind()) {
    case TXLSValueKind::vkNumber:
        return value.AsNumber();
    case TXLSValueKind::vkInteger:
        return value.AsInteger();
    case TXLSValueKind::vkDate:
        return value.AsDate();
    default:
        return 0;
    }
}

// A wide text goes through WideToAnsi. Any value that is not text gives an empty string.
std::string AnsiTextOf(const TXLSValue& value) {
    if (value.Kind() == TXLSValueKind::vkAnsiText) {
        return value.AsAnsiText();
    }
    if (value.Kind() == TXLSValueKind::vkText) {
        return WideToAnsi(value.AsText());
    }
    return {};
}

namespace {

// Compares case-insensitively with the ASCII word TRUE. Callers pass only vkText or vkAnsiText
// values; anything that is not vkText is read as 8-bit text.
bool IsAsciiTrue(const TXLSValue& text) {
    const auto upperEquals = [](auto s) {
        constexpr char word[] = "TRUE";
        if (s.size() != 4) {
            return false;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Through the unsigned unit type: an 8-bit text's bytes above 0x7F stay above it.
            using TUnit = std::make_unsigned_t<typename decltype(s)::value_type>;
            auto c = static_cast<std::uint32_t>(static_cast<TUnit>(s[i]));
            // Only a to z are folded, so "tRuE" matches, while a byte or unit above 0x7F never
            // equals a letter of the word.
            if (c >= 'a' && c <= 'z') {
                c -= 'a' - 'A';
            }
            if (c != static_cast<std::uint32_t>(word[i])) {
                return false;
            }
        }
        return true;
    };
    if (text.Kind() == TXLSValueKind::vkText) {
        return upperEquals(std::u16string_view(text.AsText()));
    }
    return upperEquals(std::string_view(text.AsAnsiText()));
}

// A float result of an operation on a and b: NaN met or made is an invalid operation; an infinity
// made from finite operands an overflow.
double Checked(double result, double a, double b, TXLSMathFault& fault) {
    if (std::isnan(a) || std::isnan(b) || std::isnan(result)) {
        NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
    } else if (std::isinf(result) && std::isfinite(a) && std::isfinite(b)) {
        NoteMathFault(fault, TXLSMathFault::mfFloatOverflow);
    }
    return result;
}

// The int64 result of two int32 operands never wraps: a sum fits in 33 bits and a product in 63.
// So range-checking it against int32 finds every overflow. On overflow the value is Integer(0) and
// the fault carries the error.
TXLSValue CheckedInteger(std::int64_t result, TXLSMathFault& fault) {
    if (result < std::numeric_limits<std::int32_t>::min() ||
        result > std::numeric_limits<std::int32_t>::max()) {
        NoteMathFault(fault, TXLSMathFault::mfIntegerOverflow);
        return TXLSValue::Integer(0);
    }
    return TXLSValue::Integer(static_cast<std::int32_t>(result));
}

// The raising form of an operation that reports through a sticky flag.
template <class T> T RaiseOn(TXLSMathFault fault, T result) {
    // Throws TXLSMathError with the fault it is given; with mfNone it just returns the result.
    if (fault != TXLSMathFault::mfNone) {
        RaiseMathError(fault);
    }
    return result;
}

// Integer arithmetic is used only when both sides are integers; Integer 2 plus Number 0.5 goes
// through doubles and gives a Number.
bool BothIntegers(const TXLSValue& a, const TXLSValue& b) {
    return a.Kind() == TXLSValueKind::vkInteger && b.Kind() == TXLSValueKind::vkInteger;
}

bool IsDate(const TXLSValue& v) {
    return v.Kind() == TXLSValueKind::vkDate;
}

} // namespace

// Changes the value in place and answers evOk or evValue. wkAsIs and any other wanted kind leave
// it untouched. A value already of the wanted class falls through its inner switch unchanged.
int ConvertValue(TXLSValue& value, TXLSWantedKind wanted) {
    if (wanted != TXLSWantedKind::wkText && wanted != TXLSWantedKind::wkNumber &&
        wanted != TXLSWantedKind::wkBoolean) {
        return evOk;
    }
    const TXLSValueClass cls = ClassOf(value);
    if (cls == TXLSValueClass::vcOther) {
        return evValue;
    }
    switch (wanted) {
    case TXLSWantedKind::wkText:
        switch (cls) {
        case TXLSValueClass::vcNull:
            // Null becomes an empty 8-bit text, never a wide one.
            value = TXLSValue::AnsiText({});
            break;
        case TXLSValueClass::vcNumber:
        case TXLSValueClass::vcDateTime:
            // Dates print through NumberToText as their serial number, not as a formatted date.
            value = TXLSValue::AnsiText(NumberToText(NumericValue(value)));
            break;
        case TXLSValueClass::vcBoolean:
            value = TXLSValue::AnsiText(value.AsBoolean() ? "TRUE" : "FALSE");
            break;
        default:
            break;
        }
        return evOk;
    case TXLSWantedKind::wkNumber:
        switch (cls) {
        case TXLSValueClass::vcNull:
            // Null reads as Integer 0. TRUE becomes Integer 1 rather than a float, so TRUE+1 stays
            // in integer arithmetic.
            value = TXLSValue::Integer(0);
            break;
        case TXLSValueClass::vcText: {
            double number = 0;
            // Parses with the routine that matches the text's width; only a successful parse
            // replaces the value. On failure the text is left unchanged and evValue is answered.
            const bool ok = value.Kind() == TXLSValueKind::vkText
                                ? TextToNumber(value.AsText(), number)
                                : AnsiTextToNumber(value.AsAnsiText(), number);
            if (!ok) {
                return evValue;
            }
            value = TXLSValue::Number(number);
            break;
        }
        case TXLSValueClass::vcBoolean:
            value = TXLSValue::Integer(value.AsBoolean() ? 1 : 0);
            break;
        default:
            break;
        }
        return evOk;
    default: // wkBoolean
        switch (cls) {
        case TXLSValueClass::vcNull:
            value = TXLSValue::Boolean(false);
            break;
        case TXLSValueClass::vcNumber:
        case TXLSValueClass::vcDateTime:
            value = TXLSValue::Boolean(NumericValue(value) != 0);
            break;
        case TXLSValueClass::vcText:
            // Only the word TRUE in any case gives true; "1", "yes" or " TRUE" give false, with no
            // error.
            value = TXLSValue::Boolean(IsAsciiTrue(value));
            break;
        default:
            break;
        }
        return evOk;
    }
}

// Answers the sum and notes any fault in `fault` rather than throwing. The operation completes
// even when a fault is noted.
TXLSValue TryAddValues(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault) {
    if (BothIntegers(a, b)) {
        // Example: 2147483647 + 1 is 2147483648 in 64 bits, above the int32 maximum, so the value
        // is Integer 0 and mfIntegerOverflow is noted.
        return CheckedInteger(std::int64_t{a.AsInteger()} + b.AsInteger(), fault);
    }
    const double x = NumericValue(a);
    const double y = NumericValue(b);
    const double sum = Checked(x + y, x, y, fault);
    // A date plus a number (either way round) is a later date; two dates sum to a plain number.
    if (IsDate(a) != IsDate(b)) {
        return TXLSValue::Date(sum);
    }
    return TXLSValue::Number(sum);
}

TXLSValue TrySubtractValues(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault) {
    if (BothIntegers(a, b)) {
        return CheckedInteger(std::int64_t{a.AsInteger()} - b.AsInteger(), fault);
    }
    const double x = NumericValue(a);
    const double y = NumericValue(b);
    const double difference = Checked(x - y, x, y, fault);
    // Date minus number is a date. Date minus date is a number of days, and number minus date is a
    // plain Number.
    if (IsDate(a) && !IsDate(b)) {
        return TXLSValue::Date(difference);
    }
    return TXLSValue::Number(difference);
}

TXLSValue TryMultiplyValues(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault) {
    if (BothIntegers(a, b)) {
        return CheckedInteger(std::int64_t{a.AsInteger()} * b.AsInteger(), fault);
    }
    const double x = NumericValue(a);
    const double y = NumericValue(b);
    // A product never carries the date kind, even when one operand is a date.
    return TXLSValue::Number(Checked(x * y, x, y, fault));
}

TXLSValue TryNegateValue(const TXLSValue& a, TXLSMathFault& fault) {
    switch (a.Kind()) {
    case TXLSValueKind::vkInteger:
        // Negating int32's minimum, -2147483648, gives 2147483648, which does not fit, so it
        // yields Integer 0 with mfIntegerOverflow.
        return CheckedInteger(-std::int64_t{a.AsInteger()}, fault);
    case TXLSValueKind::vkDate:
        // Checked with a zero second operand serves only to note a NaN operand as an invalid
        // operation.
        return TXLSValue::Date(-Checked(a.AsDate(), a.AsDate(), 0, fault));
    default: {
        const double x = NumericValue(a);
        return TXLSValue::Number(-Checked(x, x, 0, fault));
    }
    }
}

// Always a Number, even for an Integer or a Date: Integer 50 gives Number 0.5.
TXLSValue TryPercentValue(const TXLSValue& a, TXLSMathFault& fault) {
    const double x = NumericValue(a);
    return TXLSValue::Number(Checked(x / 100, x, 100, fault));
}

TXLSValue AddValues(const TXLSValue& a, const TXLSValue& b) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    // For an operation that notes no fault, the answer is the same as TryAddValues; the same holds
    // for the four wrappers below.
    return RaiseOn(fault, TryAddValues(a, b, fault));
}

TXLSValue SubtractValues(const TXLSValue& a, const TXLSValue& b) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    return RaiseOn(fault, TrySubtractValues(a, b, fault));
}

TXLSValue MultiplyValues(const TXLSValue& a, const TXLSValue& b) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    return RaiseOn(fault, TryMultiplyValues(a, b, fault));
}

TXLSValue NegateValue(const TXLSValue& a) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    return RaiseOn(fault, TryNegateValue(a, fault));
}

TXLSValue PercentValue(const TXLSValue& a) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    return RaiseOn(fault, TryPercentValue(a, fault));
}

// Reports through its return code rather than a fault flag, and `quotient` is written only on
// evOk.
int DivideValues(const TXLSValue& a, const TXLSValue& b, TXLSValue& quotient) {
    const double x = NumericValue(a);
    const double y = NumericValue(b);
    // A zero divisor or a NaN operand gives evDivZero before any division is made.
    if (y == 0 || std::isnan(x) || std::isnan(y)) {
        return evDivZero;
    }
    const double q = x / y;
    // An overflowing quotient is answered as evDivZero too: 1e308 / 1e-10 is infinite from a
    // finite dividend. An infinite dividend divided by a finite nonzero divisor passes through as
    // infinity.
    if (std::isnan(q) || (std::isinf(q) && std::isfinite(x))) {
        return evDivZero;
    }
    quotient = TXLSValue::Number(q);
    return evOk;
}

// Answers the power and notes a fault, returning 0 in each faulting case. Whole exponents within
// int32 range use repeated multiplication; other exponents use exp(b * log(a)).
double TryPowerOf(double a, double b, TXLSMathFault& fault) {
    if (std::isnan(a) || std::isnan(b)) {
        NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
        return 0;
    }
    // Any base to the power 0 is 1, including 0 and infinity.
    if (b == 0) {
        return 1;
    }
    // Zero to any positive power is 0, so only a negative exponent of zero can fault later.
    if (a == 0 && b > 0) {
        return 0;
    }
    // Integral exponents beyond int32 range, such as 3e9, skip this branch and take the exp/log
    // path below.
    if (std::trunc(b) == b && std::fabs(b) <= 2147483647.0) {
        // Square-and-multiply: at most 62 multiplications for any 32-bit exponent. The base is not
        // squared after the last bit, so for |a| >= 1 no intermediate exceeds the result.
        auto n = static_cast<std::uint32_t>(std::fabs(b));
        // Example, 2^10 with n = 1010 in binary: bit 0 is clear and base becomes 4; bit 1 sets
        // result to 4 and base becomes 16; bit 2 is clear and base becomes 256; bit 3 gives result
        // 4 * 256 = 1024 and the loop ends.
        double base = a;
        double result = 1;
        for (;;) {
            if ((n & 1u) != 0) {
                result *= base;
            }
            n >>= 1;
            if (n == 0) {
                break;
            }
            base *= base;
        }
        if (b > 0) {
            // An infinite base to a positive whole power gives infinity with no fault. Only an
            // overflow from a finite base is reported.
            if (std::isinf(result) && std::isfinite(a)) {
                NoteMathFault(fault, TXLSMathFault::mfFloatOverflow);
                return 0;
            }
            return result;
        }
        // 0 to a negative whole power is division by zero.
        if (a == 0) {
            NoteMathFault(fault, TXLSMathFault::mfDivisionByZero);
            return 0;
        }
        // Example: (1e-200)^-2 needs 1e-400, which underflows to 0, so the reciprocal 1e400 would
        // be out of range.
        if (result == 0) { // a tiny base: the reciprocal is beyond the range
            NoteMathFault(fault, TXLSMathFault::mfFloatOverflow);
            return 0;
        }
        // The sign comes from the base and the exponent's parity: (-1e200)^-3 gives -infinity, so
        // the answer is -0.0.
        if (std::isinf(result)) { // a huge base: the reciprocal underflows to 0
            return std::signbit(result) ? -0.0 : 0.0;
        }
        const double reciprocal = 1 / result;
        if (std::isinf(reciprocal)) {
            NoteMathFault(fault, TXLSMathFault::mfFloatOverflow);
            return 0;
        }
        return reciprocal;
    }
    // A negative base with a fractional exponent, such as (-8)^0.5, has no real result. A negative
    // base with an integral exponent beyond int32 range also lands here.
    if (a < 0) {
        NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
        return 0;
    }
    if (a == 0) { // b < 0 here
        NoteMathFault(fault, TXLSMathFault::mfDivisionByZero);
        return 0;
    }
    // Example: 4^0.5 = exp(0.5 * ln 4) = 2.
    const double result = std::exp(b * std::log(a));
    if (std::isnan(result)) {
        NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
        return 0;
    }
    if (std::isinf(result) && std::isfinite(a) && std::isfinite(b)) {
        NoteMathFault(fault, TXLSMathFault::mfFloatOverflow);
        return 0;
    }
    return result;
}

double PowerOf(double a, double b) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    return RaiseOn(fault, TryPowerOf(a, b, fault));
}

// Measures both lengths before building anything, so an over-long result is never made. When the
// limit is exceeded, evValue is answered and `result` is left untouched.
int ConcatValues(const TXLSValue& a, const TXLSValue& b, TXLSValue& result) {
    // Both operands are texts by now (wkText); one character is one byte or one UTF-16 unit.
    const auto length = [](const TXLSValue& v) {
        switch (v.Kind()) {
        case TXLSValueKind::vkText:
            return v.AsText().size();
        case TXLSValueKind::vkAnsiText:
            return v.AsAnsiText().size();
        default:
            return AnsiTextOf(v).size();
        }
    };
    if (length(a) + length(b) > XLSMaxTextLength) {
        return evValue;
    }
    // Two 8-bit texts stay 8-bit. Any wide operand makes the result wide, with the 8-bit side
    // widened through AnsiToWide.
    if (a.Kind() == TXLSValueKind::vkAnsiText && b.Kind() == TXLSValueKind::vkAnsiText) {
        result = TXLSValue::AnsiText(a.AsAnsiText() + b.AsAnsiText());
        return evOk;
    }
    const auto wide = [](const TXLSValue& v) {
        return v.Kind() == TXLSValueKind::vkText ? v.AsText() : AnsiToWide(AnsiTextOf(v));
    };
    result = TXLSValue::Text(wide(a) + wide(b));
    return evOk;
}

// The left operand's class picks the kind the comparison converts to: TRUE asks for booleans, text
// for texts, and a number, date or Null for numbers.
TXLSWantedKind ComparisonWanted(const TXLSValue& left) {
    switch (ClassOf(left)) {
    case TXLSValueClass::vcBoolean:
        return TXLSWantedKind::wkBoolean;
    case TXLSValueClass::vcText:
        return TXLSWantedKind::wkText;
    case TXLSValueClass::vcNull:
    case TXLSValueClass::vcNumber:
    case TXLSValueClass::vcDateTime:
        return TXLSWantedKind::wkNumber;
    default:
        return TXLSWantedKind::wkAsIs;
    }
}

namespace {

// -1, 0 or 1.
int CompareNumbers(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault) {
    // Two integers compare exactly without going through doubles. (x > y) - (x < y) gives -1, 0 or
    // 1.
    if (BothIntegers(a, b)) {
        return (a.AsInteger() > b.AsInteger()) - (a.AsInteger() < b.AsInteger());
    }
    const double x = NumericValue(a);
    const double y = NumericValue(b);
    // A NaN operand notes an invalid operation and reads as equal, so the caller must check the
    // fault.
    if (std::isnan(x) || std::isnan(y)) {
        NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
        return 0;
    }
    return (x > y) - (x < y);
}

// Bytes as unsigned values, up to the first NUL of either text.
int CompareAnsi(const std::string& a, const std::string& b) {
    // Viewing through c_str stops at an embedded NUL, so "ab\0c" compares equal to "ab".
    const std::string_view x(a.c_str());
    const std::string_view y(b.c_str());
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto cx = static_cast<unsigned char>(x[i]);
        const auto cy = static_cast<unsigned char>(y[i]);
        if (cx != cy) {
            return cx < cy ? -1 : 1;
        }
    }
    // When one text is a prefix of the other, the shorter is less: "ab" against "abc" gives -1.
    return (x.size() > y.size()) - (x.size() < y.size());
}

// Turns the -1/0/1 order into the operator's answer. Any kind not listed is treated as
// greater-or-equal.
bool Decide(TXLSSyntaxKind op, int order) {
    switch (op) {
    case TXLSSyntaxKind::skEqual:
        return order == 0;
    case TXLSSyntaxKind::skNotEqual:
        return order != 0;
    case TXLSSyntaxKind::skLess:
        return order < 0;
    case TXLSSyntaxKind::skLessEqual:
        return order <= 0;
    case TXLSSyntaxKind::skGreater:
        return order > 0;
    default: // skGreaterEqual
        return order >= 0;
    }
}

} // namespace

// Writes `result` only on evOk. A Null left operand and a NaN number are the only cases that note
// a fault; other class mismatches answer evValue without one.
int TryCompareValues(TXLSSyntaxKind op, const TXLSValue& left, const TXLSValue& right, bool& result,
                     TXLSMathFault& fault) {
    const TXLSValueClass lc = ClassOf(left);
    const TXLSValueClass rc = ClassOf(right);
    // A Null left operand is unequal to everything, even a Null right operand. An ordering test on
    // it notes mfInvalidVariantOp.
    if (lc == TXLSValueClass::vcNull) {
        if (op == TXLSSyntaxKind::skEqual) {
            result = false;
            return evOk;
        }
        if (op == TXLSSyntaxKind::skNotEqual) {
            result = true;
            return evOk;
        }
        NoteMathFault(fault, TXLSMathFault::mfInvalidVariantOp);
        return evValue;
    }
    const bool leftNumeric = lc == TXLSValueClass::vcNumber || lc == TXLSValueClass::vcDateTime;
    const bool rightNumeric = rc == TXLSValueClass::vcNumber || rc == TXLSValueClass::vcDateTime;
    int order = 0;
    if (leftNumeric && rightNumeric) {
        order = CompareNumbers(left, right, fault);
    } else if (lc == TXLSValueClass::vcText && rc == TXLSValueClass::vcText) {
        // Texts compare as case-sensitive unsigned bytes after wide text is narrowed, so "B" sorts
        // before "a".
        order = CompareAnsi(AnsiTextOf(left), AnsiTextOf(right));
    } else if (lc == TXLSValueClass::vcBoolean && rc == TXLSValueClass::vcBoolean) {
        // FALSE orders below TRUE: FALSE < TRUE gives order -1.
        order = static_cast<int>(left.AsBoolean()) - static_cast<int>(right.AsBoolean());
    } else {
        // A number against a text, a boolean or a Null right operand is a type mismatch.
        return evValue;
    }
    result = Decide(op, order);
    return evOk;
}

// Raising form of TryCompareValues: it hands its fault to RaiseOn, and the code is answered only
// when nothing is raised.
int CompareValues(TXLSSyntaxKind op, const TXLSValue& left, const TXLSValue& right, bool& result) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    return RaiseOn(fault, TryCompareValues(op, left, right, result, fault));
}

} // namespace xls
