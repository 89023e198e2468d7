// Value conversions, arithmetic kinds and faults, the power rule and comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "calc_fixture.h"
#include "xls/formula/xlsvalueops.h"

namespace xls {
namespace {

using test::Ansi;
using test::Bool;
using test::Date;
using test::Int;
using test::Num;
using test::Show;
using test::Wide;

// Short names for the wanted kinds. They are used in the conversion table and in the
// ComparisonWanted checks at the end.
constexpr auto wkAsIs = TXLSWantedKind::wkAsIs;
constexpr auto wkText = TXLSWantedKind::wkText;
constexpr auto wkNumber = TXLSWantedKind::wkNumber;
constexpr auto wkBoolean = TXLSWantedKind::wkBoolean;

// Builds a fresh 1×1 array holding the number 1. Each call returns an equal value, so a case can
// expect its input back unchanged by comparing contents.
TXLSValue AnArray() {
    TXLSValueArray a;
    a.Rows = 1;
    a.Cols = 1;
    a.Items.push_back(Num(1));
    return TXLSValue::Array(std::move(a));
}

// Each case converts a copy in place and checks both the returned code and the value left behind.
// A failing conversion (evValue) is expected to leave the value exactly as it came in; for
// example, Wide "abc" stays Wide "abc".
TEST(ConvertValue, FollowsTheConversionTable) {
    struct Case {
        const char* name;
        TXLSValue in;
        TXLSWantedKind wanted;
        // The int that ConvertValue returns: evOk or evValue in this table.
        int code;
        TXLSValue out;
    };
    // Rows worth noting: Null as a number becomes Int(0), not Num(0). A date asked for as a number
    // keeps its date kind. The text "1" is false as a boolean, because only TRUE in any ASCII case
    // counts as true. Arrays fail for every wanted kind except wkAsIs.
    const Case cases[] = {
        {"null as text", TXLSValue(), wkText, evOk, Ansi("")},
        {"null as number", TXLSValue(), wkNumber, evOk, Int(0)},
        {"null as boolean", TXLSValue(), wkBoolean, evOk, Bool(false)},
        {"null as is", TXLSValue(), wkAsIs, evOk, TXLSValue()},
        {"number as text", Num(1.5), wkText, evOk, Ansi("1.5")},
        {"integer as text", Int(-7), wkText, evOk, Ansi("-7")},
        {"date as text by its day number", Date(45000.5), wkText, evOk, Ansi("45000.5")},
        {"number as number", Num(2.5), wkNumber, evOk, Num(2.5)},
        {"date stays a date", Date(3), wkNumber, evOk, Date(3)},
        {"zero as boolean", Num(0), wkBoolean, evOk, Bool(false)},
        {"number as boolean", Num(-0.5), wkBoolean, evOk, Bool(true)},
        {"date as boolean", Date(0.25), wkBoolean, evOk, Bool(true)},
        {"text with spaces as number", Ansi(" 12 "), wkNumber, evOk, Num(12)},
        {"wide text as number", Wide(u"-2.5E1"), wkNumber, evOk, Num(-25)},
        {"non-numeric text", Wide(u"abc"), wkNumber, evValue, Wide(u"abc")},
        {"empty text", Ansi(""), wkNumber, evValue, Ansi("")},
        {"wide text stays wide", Wide(u"x"), wkText, evOk, Wide(u"x")},
        {"true in any ASCII case", Ansi("tRuE"), wkBoolean, evOk, Bool(true)},
        {"wide TRUE", Wide(u"TRUE"), wkBoolean, evOk, Bool(true)},
        {"other text is false", Ansi("yes"), wkBoolean, evOk, Bool(false)},
        {"1 is a text, not true", Ansi("1"), wkBoolean, evOk, Bool(false)},
        {"true as text", Bool(true), wkText, evOk, Ansi("TRUE")},
        {"false as text", Bool(false), wkText, evOk, Ansi("FALSE")},
        {"true as number", Bool(true), wkNumber, evOk, Int(1)},
        {"false as number", Bool(false), wkNumber, evOk, Int(0)},
        {"array as text", AnArray(), wkText, evValue, AnArray()},
        {"array as number", AnArray(), wkNumber, evValue, AnArray()},
        {"array as boolean", AnArray(), wkBoolean, evValue, AnArray()},
        {"array as is", AnArray(), wkAsIs, evOk, AnArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ConvertValue rewrites its argument, so it works on a copy and the const table entry
        // stays intact.
        TXLSValue v = c.in;
        EXPECT_EQ(ConvertValue(v, c.wanted), c.code);
        EXPECT_EQ(v, c.out) << Show(v);
    }
}

// The result kind follows the operands. Int with Int stays Int. Date plus or minus a number (Num
// or Int) stays Date, whichever side the date is on. Date plus or minus Date, and Num minus Date,
// give a plain Num. Multiplication never keeps a date: Date(2)*3 gives Num(6).
TEST(Arithmetic, KeepsIntegersAndDates) {
    using TOp = std::function<TXLSValue(const TXLSValue&, const TXLSValue&)>;
    const TOp add = AddValues;
    const TOp sub = SubtractValues;
    const TOp mul = MultiplyValues;
    struct Case {
        const char* name;
        TOp op;
        TXLSValue a, b, out;
    };
    // The last two rows probe the Int boundaries without leaving the range. -2147483647 - 1 is
    // written that way because the literal 2147483648 does not fit in int, so a negated literal
    // would not have type int.
    const Case cases[] = {
        {"int + int", add, Int(2), Int(3), Int(5)},
        {"int + number", add, Int(2), Num(0.5), Num(2.5)},
        {"date + number", add, Date(100), Num(1), Date(101)},
        {"number + date", add, Num(1), Date(100), Date(101)},
        {"date + int", add, Date(100.5), Int(2), Date(102.5)},
        {"date + date", add, Date(1), Date(2), Num(3)},
        {"int - int", sub, Int(2), Int(5), Int(-3)},
        {"date - number", sub, Date(100), Num(0.5), Date(99.5)},
        {"date - date", sub, Date(100), Date(90), Num(10)},
        {"number - date", sub, Num(100), Date(90), Num(10)},
        {"int * int", mul, Int(-4), Int(5), Int(-20)},
        {"date * number", mul, Date(2), Num(3), Num(6)},
        {"number * number", mul, Num(1.5), Num(2), Num(3)},
        {"int max + 0", add, Int(2147483647), Int(0), Int(2147483647)},
        {"int min via subtraction", sub, Int(-2147483647), Int(1), Int(-2147483647 - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TXLSValue r = c.op(c.a, c.b);
        EXPECT_EQ(r, c.out) << Show(r);
    }
    // Negation keeps the kind, Date included. Percent divides by 100 and always gives a Num, even
    // for Int or Date input: 50 becomes 0.5.
    EXPECT_EQ(NegateValue(Int(5)), Int(-5));
    EXPECT_EQ(NegateValue(Date(5)), Date(-5));
    EXPECT_EQ(NegateValue(Num(2.5)), Num(-2.5));
    EXPECT_EQ(PercentValue(Int(50)), Num(0.5));
    EXPECT_EQ(PercentValue(Date(50)), Num(0.5));
}

// Passes only if f throws TXLSMathError carrying exactly this fault and this message text.
// Returning normally records a failure. Exceptions of any other type are not caught here.
void ExpectFault(const std::function<void()>& f, TXLSMathFault fault, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no fault, expected " << message;
    } catch (const TXLSMathError& e) {
        EXPECT_EQ(e.Fault(), fault);
        EXPECT_STREQ(e.what(), message);
    }
}

// How each overflow arises: 65536*65536 = 2^32 is beyond 32-bit int. 1e308+1e308 and 1e308*10
// exceed the largest double, about 1.8e308. 1e-200 to the power -2 is 1e400. 2 to the power
// 2147483647 is far past the double range.
TEST(Arithmetic, OverflowAndNaNRaiseTheLibraryFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void()> f;
        TXLSMathFault fault;
        const char* message;
    };
    const Case cases[] = {
        {"int + overflows", [] { (void)AddValues(Int(2147483647), Int(1)); },
         TXLSMathFault::mfIntegerOverflow, "Integer overflow"},
        {"int - overflows", [] { (void)SubtractValues(Int(-2147483647 - 1), Int(1)); },
         TXLSMathFault::mfIntegerOverflow, "Integer overflow"},
        {"int * overflows", [] { (void)MultiplyValues(Int(65536), Int(65536)); },
         TXLSMathFault::mfIntegerOverflow, "Integer overflow"},
        {"negating int min", [] { (void)NegateValue(Int(-2147483647 - 1)); },
         TXLSMathFault::mfIntegerOverflow, "Integer overflow"},
        {"double + overflows", [] { (void)AddValues(Num(1e308), Num(1e308)); },
         TXLSMathFault::mfFloatOverflow, "Floating point overflow"},
        {"double - overflows", [] { (void)SubtractValues(Num(-1e308), Num(1e308)); },
         TXLSMathFault::mfFloatOverflow, "Floating point overflow"},
        {"double * overflows", [] { (void)MultiplyValues(Num(1e308), Int(10)); },
         TXLSMathFault::mfFloatOverflow, "Floating point overflow"},
        {"date + overflows", [] { (void)AddValues(Date(1e308), Num(1e308)); },
         TXLSMathFault::mfFloatOverflow, "Floating point overflow"},
        {"NaN operand", [nan] { (void)AddValues(Num(nan), Num(1)); },
         TXLSMathFault::mfInvalidOperation, "Invalid floating point operation"},
        {"power overflows", [] { (void)PowerOf(10, 400); }, TXLSMathFault::mfFloatOverflow,
         "Floating point overflow"},
        {"negative base, fractional exponent", [] { (void)PowerOf(-8, 1.0 / 3); },
         TXLSMathFault::mfInvalidOperation, "Invalid floating point operation"},
        {"zero to a negative integer power", [] { (void)PowerOf(0, -1); },
         TXLSMathFault::mfDivisionByZero, "Floating point division by zero"},
        {"zero to a negative fractional power", [] { (void)PowerOf(0, -0.5); },
         TXLSMathFault::mfDivisionByZero, "Floating point division by zero"},
        {"tiny base to a negative power", [] { (void)PowerOf(1e-200, -2); },
         TXLSMathFault::mfFloatOverflow, "Floating point overflow"},
        {"largest exponent", [] { (void)PowerOf(2, 2147483647); }, TXLSMathFault::mfFloatOverflow,
         "Floating point overflow"},
        {"non-integral exponent overflows", [] { (void)PowerOf(10, 400.5); },
         TXLSMathFault::mfFloatOverflow, "Floating point overflow"},
    };
    // Each case runs under its own trace name, so a wrong fault or message points at that row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFault(c.f, c.fault, c.message);
    }
    // Inf from a file is not made by the operation: passing it on is no overflow.
    EXPECT_EQ(AddValues(Num(std::numeric_limits<double>::infinity()), Num(1)),
              Num(std::numeric_limits<double>::infinity()));
}

// Division reports every failure through its return code and never throws. Zero divisors, a NaN
// operand, and 1e308/1e-308 (which would be 1e616) all give evDivZero.
TEST(Arithmetic, DivisionFailsWithCodeNeverAFault) {
    struct Case {
        TXLSValue a, b;
        int code;
        // The expected quotient. It is read only when code is evOk.
        double q;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {Int(1), Int(4), evOk, 0.25},
        {Num(1), Num(0), evDivZero, 0},
        {Num(0), Num(0), evDivZero, 0},
        {Num(-1), Int(0), evDivZero, 0},
        {Num(1e308), Num(1e-308), evDivZero, 0},
        {Num(nan), Num(1), evDivZero, 0},
        {Date(10), Num(4), evOk, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.a) + " / " + Show(c.b));
        // A text sentinel shows whether DivideValues wrote its output. On any failure it must
        // still read "untouched".
        TXLSValue q = Ansi("untouched");
        EXPECT_EQ(DivideValues(c.a, c.b, q), c.code);
        // A successful quotient is always a Num, even from Date(10)/Num(4), which gives 2.5.
        EXPECT_EQ(q, c.code == evOk ? Num(c.q) : Ansi("untouched"));
    }
}

// Exact results are compared with EXPECT_EQ. A negative base works with an integer exponent: -2^3
// = -8 and -2^-2 = 0.25. Both 0^0 and -3^0 give 1. 10^-400 underflows to 0 without a fault. 3^20 =
// 3486784401 exceeds int32 but is exact as a double.
TEST(Power, FollowsThePowerRule) {
    struct Case {
        double a, b, r;
    };
    const Case cases[] = {
        {2, -1, 0.5},
        {2, 10, 1024},
        {-2, 3, -8},
        {-2, -2, 0.25},
        {0, 5, 0},
        {5, 0, 1},
        {0, 0, 1},
        {-3, 0, 1},
        {4, 0.5, 2},
        {1, 2147483647, 1},
        {-1, 2147483647, -1},
        {-1, -2147483647, -1},
        {10, -400, 0},
        {0.5, 3, 0.125},
        {1.5, 2, 2.25},
        {3, 20, 3486784401.0},
    };
    // The trace shows both operands as decimal text from std::to_string.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " ^ " + std::to_string(c.b));
        EXPECT_EQ(PowerOf(c.a, c.b), c.r);
    }
    // Beyond 32-bit integer exponents and for fractions: exp(b ln a).
    EXPECT_DOUBLE_EQ(PowerOf(1.0000001, 2147483648.0),
                     std::exp(2147483648.0 * std::log(1.0000001)));
    // The fractional exponent 0.5 is checked within a few units of the last place, since exp(b ln
    // a) need not equal sqrt exactly.
    EXPECT_DOUBLE_EQ(PowerOf(2, 0.5), std::sqrt(2.0));
}

// For text, the rows show a case-sensitive, byte-wise, unsigned order. 'B' (0x42) sorts before 'a'
// (0x61), and U+00E9 sorts above 'z' (0x7A). Wide and 8-bit texts with the same characters are
// equal. The comparison stops at the first NUL, so "ab\0c" equals "ab\0d". A Null left side is not
// equal to 0.
TEST(Compare, NumbersTextsBooleansAndNullLeftSide) {
    constexpr auto eq = TXLSSyntaxKind::skEqual;
    constexpr auto ne = TXLSSyntaxKind::skNotEqual;
    constexpr auto lt = TXLSSyntaxKind::skLess;
    constexpr auto le = TXLSSyntaxKind::skLessEqual;
    constexpr auto gt = TXLSSyntaxKind::skGreater;
    constexpr auto ge = TXLSSyntaxKind::skGreaterEqual;
    struct Case {
        const char* name;
        TXLSSyntaxKind op;
        TXLSValue a, b;
        bool result;
    };
    const Case cases[] = {
        {"1 < 2", lt, Num(1), Num(2), true},
        {"int = double", eq, Int(2), Num(2), true},
        {"date vs number", gt, Date(10), Num(9.5), true},
        {"int <= int", le, Int(3), Int(3), true},
        {"ints >= ", ge, Int(-1), Int(0), false},
        {"a < B is false (bytes)", lt, Ansi("a"), Ansi("B"), false},
        {"B < a", lt, Ansi("B"), Ansi("a"), true},
        {"abc < abd", lt, Ansi("abc"), Ansi("abd"), true},
        {"case-sensitive", eq, Ansi("a"), Ansi("A"), false},
        {"prefix sorts first", lt, Ansi("ab"), Ansi("abc"), true},
        {"bytes unsigned: e-acute > z", gt, Wide(u"\u00E9"), Ansi("z"), true},
        {"wide vs 8-bit", eq, Wide(u"abc"), Ansi("abc"), true},
        {"up to the first NUL", eq, Ansi(std::string("ab\0c", 4).c_str()),
         TXLSValue::AnsiText(std::string("ab\0d", 4)), true},
        {"FALSE < TRUE", lt, Bool(false), Bool(true), true},
        {"TRUE <> TRUE", ne, Bool(true), Bool(true), false},
        {"null = 0", eq, TXLSValue(), Int(0), false},
        {"null <> 0", ne, TXLSValue(), Int(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // r starts as the opposite of the expected answer, so a CompareValues that never writes r
        // fails the check.
        bool r = !c.result;
        EXPECT_EQ(CompareValues(c.op, c.a, c.b, r), evOk);
        EXPECT_EQ(r, c.result);
    }
    bool r = false;
    // Mixed text and number, and two arrays, are refused with evValue rather than a fault.
    EXPECT_EQ(CompareValues(eq, Ansi("1"), Num(1), r), evValue);
    EXPECT_EQ(CompareValues(eq, AnArray(), AnArray(), r), evValue);
    // Unlike = and <>, each ordering operator with a Null left side throws an invalid variant
    // operation.
    for (TXLSSyntaxKind op : {lt, le, gt, ge}) {
        ExpectFault([&] { (void)CompareValues(op, TXLSValue(), Int(0), r); },
                    TXLSMathFault::mfInvalidVariantOp, "Invalid variant operation");
    }
    // Ordering against NaN raises an invalid floating point operation instead of answering false.
    ExpectFault(
        [&] { (void)CompareValues(lt, Num(std::numeric_limits<double>::quiet_NaN()), Num(0), r); },
        TXLSMathFault::mfInvalidOperation, "Invalid floating point operation");
}

// The evaluator's non-raising forms: the same faults land in a sticky flag, which keeps the first
// one, and nothing is thrown.
TEST(Arithmetic, TryFormsRecordTheFirstFaultWithoutRaising) {
    // The flag starts at mfNone. Successful Try calls return their normal result and leave the
    // flag untouched.
    TXLSMathFault fault = TXLSMathFault::mfNone;
    EXPECT_EQ(TryAddValues(Int(2), Int(3), fault), Int(5));
    EXPECT_EQ(TryPowerOf(2, 10, fault), 1024);
    EXPECT_EQ(fault, TXLSMathFault::mfNone);

    (void)TryAddValues(Int(2147483647), Int(1), fault);
    // The first fault recorded here is the integer overflow of 2147483647 + 1.
    EXPECT_EQ(fault, TXLSMathFault::mfIntegerOverflow);
    (void)TryMultiplyValues(Num(1e308), Int(10), fault); // a second fault is not recorded
    (void)TryPowerOf(0, -1, fault);
    // The flag is sticky: the later float overflow and division by zero do not replace the first
    // fault.
    EXPECT_EQ(fault, TXLSMathFault::mfIntegerOverflow);

    struct Case {
        const char* name;
        std::function<void(TXLSMathFault&)> f;
        TXLSMathFault fault;
    };
    const Case cases[] = {
        {"subtract", [](TXLSMathFault& f) { (void)TrySubtractValues(Num(-1e308), Num(1e308), f); },
         TXLSMathFault::mfFloatOverflow},
        {"negate", [](TXLSMathFault& f) { (void)TryNegateValue(Int(-2147483647 - 1), f); },
         TXLSMathFault::mfIntegerOverflow},
        {"percent of NaN",
         [](TXLSMathFault& f) {
             (void)TryPercentValue(Num(std::numeric_limits<double>::quiet_NaN()), f);
         },
         TXLSMathFault::mfInvalidOperation},
        {"power", [](TXLSMathFault& f) { (void)TryPowerOf(-8, 1.0 / 3, f); },
         TXLSMathFault::mfInvalidOperation},
        {"ordering with Null",
         [](TXLSMathFault& f) {
             // TryCompareValues needs an output bool even though this case checks only the fault.
             bool r = false;
             (void)TryCompareValues(TXLSSyntaxKind::skLess, TXLSValue(), Int(0), r, f);
         },
         TXLSMathFault::mfInvalidVariantOp},
    };
    // Each case starts with a fresh mfNone flag. Because the flag keeps the first fault, it then
    // holds that case's own fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new flag per case, so a fault from an earlier case cannot mask this one.
        TXLSMathFault f = TXLSMathFault::mfNone;
        c.f(f);
        EXPECT_EQ(f, c.fault);
    }
}

// The kind the right operand is converted to depends only on the left operand's class. Boolean
// gives wkBoolean; text of either width gives wkText; Null, Int and Date give wkNumber; an array
// gives wkAsIs.
TEST(Compare, RightSideConversionFollowsTheLeftClass) {
    EXPECT_EQ(ComparisonWanted(Bool(true)), wkBoolean);
    EXPECT_EQ(ComparisonWanted(Wide(u"x")), wkText);
    EXPECT_EQ(ComparisonWanted(Ansi("x")), wkText);
    EXPECT_EQ(ComparisonWanted(TXLSValue()), wkNumber);
    EXPECT_EQ(ComparisonWanted(Int(1)), wkNumber);
    EXPECT_EQ(ComparisonWanted(Date(1)), wkNumber);
    EXPECT_EQ(ComparisonWanted(AnArray()), wkAsIs);
}

// Concatenates a and b and records a failure unless the code is evOk. The result starts as Null
// and is returned as ConcatValues left it.
TXLSValue Joined(const TXLSValue& a, const TXLSValue& b) {
    TXLSValue result;
    EXPECT_EQ(ConcatValues(a, b, result), evOk);
    return result;
}

// The result is 8-bit only when both operands are 8-bit; otherwise it is UTF-16. The byte 0xE9
// comes out as U+00E9 when widened.
TEST(Concat, EightBitOnlyWhenBothAre) {
    EXPECT_EQ(Joined(Ansi("ab"), Ansi("cd")), Ansi("abcd"));
    EXPECT_EQ(Joined(Ansi("\xE9"), Wide(u"\u20AC")), Wide(u"\u00E9\u20AC"));
    EXPECT_EQ(Joined(Wide(u"x"), Ansi("y")), Wide(u"xy"));
}

// A cell holds at most 32,767 characters: a longer result fails with 15 and leaves the result
// alone, whichever width its operands have.
TEST(Concat, ResultLongerThanACellHoldsFailsWithValueError) {
    // 16384 + 16383 = 32767 characters, exactly the limit, so this join succeeds.
    const std::string half(16384, 'a');
    EXPECT_EQ(Joined(TXLSValue::AnsiText(half), TXLSValue::AnsiText(std::string(16383, 'b')))
                  .AsAnsiText()
                  .size(),
              32767u);
    // Each case exceeds the limit by one character: 16384 + 16384 = 32768 for both widths, and
    // 32767 + 1 for the mixed case.
    struct Case {
        const char* name;
        TXLSValue a, b;
    } cases[] = {
        {"8-bit", TXLSValue::AnsiText(half), TXLSValue::AnsiText(half)},
        {"UTF-16", TXLSValue::Text(std::u16string(16384, u'x')),
         TXLSValue::Text(std::u16string(16384, u'y'))},
        {"mixed", TXLSValue::AnsiText(std::string(32767, 'a')), Wide(u"z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel must survive the failed join, because ConcatValues leaves its output alone
        // on evValue.
        TXLSValue result = Ansi("kept");
        EXPECT_EQ(ConcatValues(c.a, c.b, result), evValue);
        EXPECT_EQ(result, Ansi("kept"));
    }
}

} // namespace
} // namespace xls
