// What formula evaluation does with values: the kinds it tells apart, the conversions a
// sub-evaluation asks for, arithmetic that keeps integers and dates, the power rule, comparisons,
// and the one exception type for the arithmetic faults no result code captures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "xls/base/values.h"
#include "xls/formula/formula.h"

namespace xls {

// Arithmetic faults. IEEE arithmetic does not trap, so every operation that can fault checks its
// operands and result explicitly and raises one of these.
enum class TXLSMathFault : std::uint8_t {
    mfNone,             // no fault (the sticky fault flags below start here)
    mfFloatOverflow,    // "Floating point overflow"
    mfInvalidOperation, // "Invalid floating point operation"
    mfDivisionByZero,   // "Floating point division by zero"
    mfInvalidVariantOp, // "Invalid variant operation"
    mfIntegerOverflow,  // "Integer overflow"
    mfStackOverflow,    // "Stack overflow"
};

const char* MathFaultMessage(TXLSMathFault fault);

// The library's only exception: a fault inside formula evaluation. It reaches the caller of the
// value read; the evaluator leaves no formula marked busy behind it.
class TXLSMathError : public std::runtime_error {
public:
    explicit TXLSMathError(TXLSMathFault fault)
        : std::runtime_error(MathFaultMessage(fault)), FFault(fault) {}
    TXLSMathFault Fault() const { return FFault; }

private:
    TXLSMathFault FFault;
};

[[noreturn]] void RaiseMathError(TXLSMathFault fault);

// The evaluator's own road: the operations below that can fault also come as Try<name>, with a
// `fault` argument instead of raising. It is a sticky flag: an operation that faults records its
// fault there unless one is recorded already, and answers a meaningless value; the evaluator checks
// the flag once per step and abandons the evaluation. Throwing is costly, and a workbook may hold
// thousands of faulting formulas.
inline void NoteMathFault(TXLSMathFault& sticky, TXLSMathFault met) {
    if (sticky == TXLSMathFault::mfNone) {
        sticky = met;
    }
}

// The raising edge of a non-raising road: raises what `fault` holds, nothing for mfNone.
inline void RaiseNotedFault(TXLSMathFault fault) {
    if (fault != TXLSMathFault::mfNone) {
        RaiseMathError(fault);
    }
}

// The classes of value evaluation distinguishes. Arrays (never met while evaluating) are vcOther.
enum class TXLSValueClass : std::uint8_t {
    vcNull,
    vcNumber, // 64-bit float or 32-bit integer
    vcDateTime,
    vcText, // UTF-16 or 8-bit
    vcBoolean,
    vcOther,
};

TXLSValueClass ClassOf(const TXLSValue& value);
// Is-number: a float or an integer; a date is not a number for this test.
inline bool IsNumberValue(const TXLSValue& value) {
    return ClassOf(value) == TXLSValueClass::vcNumber;
}
// The numeric value of a number, integer or date (0 for anything else).
double NumericValue(const TXLSValue& value);
// A text value as 8-bit Windows-1252 (UTF-16 is converted; any other value gives "").
std::string AnsiTextOf(const TXLSValue& value);

// Converts in place to the wanted kind; 1, or 15 (evValue) when it cannot.
[[nodiscard]] int ConvertValue(TXLSValue& value, TXLSWantedKind wanted);

// Arithmetic on values already converted for numbers (floats, integers, dates). Two integers give
// an integer (overflow raises "Integer overflow"); a date plus or minus a number stays a date; all
// else is a float. A float result beyond the range raises "Floating point overflow"; a NaN met or
// made raises "Invalid floating point operation".
TXLSValue AddValues(const TXLSValue& a, const TXLSValue& b);
TXLSValue TryAddValues(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault);
TXLSValue SubtractValues(const TXLSValue& a, const TXLSValue& b);
TXLSValue TrySubtractValues(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault);
TXLSValue MultiplyValues(const TXLSValue& a, const TXLSValue& b);
TXLSValue TryMultiplyValues(const TXLSValue& a, const TXLSValue& b, TXLSMathFault& fault);
// Keeps the kind (integer, date, float).
TXLSValue NegateValue(const TXLSValue& a);
TXLSValue TryNegateValue(const TXLSValue& a, TXLSMathFault& fault);
// a / 100 as a float.
TXLSValue PercentValue(const TXLSValue& a);
TXLSValue TryPercentValue(const TXLSValue& a, TXLSMathFault& fault);
// 1 with the float quotient, or 7 (evDivZero) for a zero divisor or any fault while dividing.
[[nodiscard]] int DivideValues(const TXLSValue& a, const TXLSValue& b, TXLSValue& quotient);
// a^b: b = 0 gives 1, a = 0 with b > 0 gives 0, an integral |b| <= 2147483647 by repeated
// squaring (the reciprocal for negative b), else exp(b ln a). Faults: a negative base with a
// fractional exponent, 0 to a negative power, a result beyond the float range.
double PowerOf(double a, double b);
double TryPowerOf(double a, double b, TXLSMathFault& fault);
// A spreadsheet cell holds at most 32,767 characters; a longer text result fails with 15. Without
// the cap a chain of cells that each concatenate the one above with itself doubles its text at
// every row.
inline constexpr std::size_t XLSMaxTextLength = 32767;
// The left text followed by the right one, 8-bit when both are 8-bit, else UTF-16; 15 (result
// untouched) beyond XLSMaxTextLength.
[[nodiscard]] int ConcatValues(const TXLSValue& a, const TXLSValue& b, TXLSValue& result);

// The right operand's conversion for a comparison, chosen by the left operand's class.
TXLSWantedKind ComparisonWanted(const TXLSValue& left);
// Compares (after that conversion) with one of the six comparison node kinds. 1 with the Boolean
// result; 15 for values of other kinds. A Null left side: "=" FALSE, "<>" TRUE, an ordering
// raises "Invalid variant operation". Texts compare as Windows-1252 bytes, unsigned, up to the
// first NUL.
[[nodiscard]] int CompareValues(TXLSSyntaxKind op, const TXLSValue& left, const TXLSValue& right,
                                bool& result);
[[nodiscard]] int TryCompareValues(TXLSSyntaxKind op, const TXLSValue& left, const TXLSValue& right,
                                   bool& result, TXLSMathFault& fault);

} // namespace xls
