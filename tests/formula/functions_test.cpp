// The worksheet functions: the 26 computed ones (main path and failure codes), the accumulation
// steps, and the functions that are only known to the compiler.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "calc_fixture.h"
#include "xls/formula/xlsvalueops.h"

namespace xls {
namespace {

using test::Ansi;
using test::Bool;
using test::Date;
using test::Int;
using test::Num;
using test::RunCases;
using test::Show;
using test::TCellSetup;
using test::TFakeBook;
using test::TTokens;
using test::Wide;

// BIFF function numbers used below.
enum : int {
    // Unscoped and unnamed, so each enumerator converts to int where the token builders and the
    // step functions take a function number.
    COUNT = 0,
    IF = 1,
    SUM = 4,
    AVERAGE = 5,
    MIN = 6,
    MAX = 7,
    NA = 10,
    SIN = 15,
    COS = 16,
    TAN = 17,
    ATAN = 18,
    PI = 19,
    SQRT = 20,
    EXP = 21,
    LN = 22,
    LOG10 = 23,
    ABS = 24,
    INT = 25,
    SIGN = 26,
    ROUND = 27,
    FTRUE = 34,
    FFALSE = 35,
    AND = 36,
    OR = 37,
    NOT = 38,
    MOD = 39,
    RAND = 63,
    NOW = 74,
    VLOOKUP = 102,
    LOWER = 112,
    UPPER = 113,
    ISBLANK = 129,
    TODAY = 221,
    CONCATENATE = 336,
};

// Each case gives a name, cell setup as {row, column, value}, tokens in postfix order (operands
// first, then Fn or FnVar taking the last n arguments), the expected status and, on success, the
// expected value.
TEST(Functions, Aggregates) {
    // Row 0 holds a number, row 1 a numeric text and row 2 a date. Walked as an area, only the
    // plain number counts, so SUM is 1. In "references and values mixed", A1 (1) plus the area (1)
    // plus 10 gives 12.
    const std::vector<TCellSetup> mixed = {{0, 0, Num(1)}, {1, 0, Wide(u"2")}, {2, 0, Date(3)}};
    // Rows 0 to 4: two numbers, a text and two blanks. COUNT over the area is 2; adding 0 to the
    // area turns it into one value, so COUNT sees 1.
    const std::vector<TCellSetup> five = {
        {0, 0, Num(1)}, {1, 0, Num(2)}, {2, 0, Wide(u"x")}}; // A4, A5 blank
    // Even the numeric text "1" is skipped inside an area, so SUM, AVERAGE, MIN and MAX have no
    // number and give the integer 0.
    const std::vector<TCellSetup> texts = {{0, 0, Wide(u"1")}, {1, 0, Wide(u"a")}};
    // AVERAGE of 1, 2, 4 is built step by step as mean_k = mean_(k-1)·(k-1)/k + x/k: 1, then 1.5,
    // then 1.5·2/3 + 4/3. The expected value is written the same way so both round alike. The
    // failing cases show the first failing argument's status wins: 1/0 gives evDivZero before NA's
    // evUnsupported is reached.
    RunCases({
        {"SUM skips texts and dates", mixed, TTokens().Area(0, 2, 0, 0).FnVar(1, SUM), evOk,
         Num(1)},
        {"COUNT counts numbers only", five, TTokens().Area(0, 4, 0, 0).FnVar(1, COUNT), evOk,
         Int(2)},
        {"SUM of direct arguments",
         {},
         TTokens().Int(1).Str("2").Fn(NOW).FnVar(3, SUM),
         evOk,
         Num(1)},
        {"SUM of nothing numeric is the integer 0", texts, TTokens().Area(0, 1, 0, 0).FnVar(1, SUM),
         evOk, Int(0)},
        {"AVERAGE is a running mean",
         {},
         TTokens().Int(1).Int(2).Int(4).FnVar(3, AVERAGE),
         evOk,
         Num(1.5 * (2.0 / 3.0) + 4.0 / 3.0)},
        {"AVERAGE without numbers", texts, TTokens().Area(0, 1, 0, 0).FnVar(1, AVERAGE), evOk,
         Int(0)},
        {"MIN", {}, TTokens().Int(3).Int(1).Int(2).FnVar(3, MIN), evOk, Num(1)},
        {"MAX of negatives", {}, TTokens().Int(5).Neg().Int(2).Neg().FnVar(2, MAX), evOk, Num(-2)},
        {"MIN without numbers", texts, TTokens().Area(0, 1, 0, 0).FnVar(1, MIN), evOk, Int(0)},
        {"MAX without numbers", texts, TTokens().Area(0, 1, 0, 0).FnVar(1, MAX), evOk, Int(0)},
        {"COUNT of integers stays integer",
         {},
         TTokens().Int(1).Int(2).FnVar(2, COUNT),
         evOk,
         Int(2)},
        {"a parenthesised reference is walked", five,
         TTokens().Area(0, 4, 0, 0).Paren().FnVar(1, COUNT), evOk, Int(2)},
        {"a reference inside an expression is a value", five,
         TTokens().Area(0, 4, 0, 0).Int(0).Add().FnVar(1, COUNT), evOk, Int(1)},
        {"references and values mixed", mixed,
         TTokens().Ref(0, 0).Area(0, 2, 0, 0).Int(10).FnVar(3, SUM), evOk, Num(12)},
        {"the first failing argument ends the call",
         {},
         TTokens().Int(1).Int(0).Div().Fn(NA).FnVar(2, SUM),
         evDivZero,
         {}},
        {"a failing argument after numbers",
         {},
         TTokens().Int(1).Fn(NA).FnVar(2, MAX),
         evUnsupported,
         {}},
        {"the result is converted to the wanted kind",
         {},
         TTokens().Int(1).Int(2).FnVar(2, SUM).Str("").Concat(),
         evOk,
         Ansi("3")},
    });
}

// IF takes exactly three arguments; two or four give evValue. A blank condition is false. Text is
// true only when it reads "true" in any case. The untaken branch, here a division by zero, is
// never evaluated. A condition that fails ("x"+1) gives evValue.
TEST(Functions, IfEvaluatesOnlyTheBranchTaken) {
    RunCases({
        {"two arguments", {}, TTokens().Fn(FTRUE).Int(1).FnVar(2, IF), evValue, {}},
        {"four arguments", {}, TTokens().Int(1).Int(1).Int(2).Int(3).FnVar(4, IF), evValue, {}},
        {"blank condition takes the third",
         {},
         TTokens().Ref(0, 0).Int(1).Int(2).FnVar(3, IF),
         evOk,
         Num(2)},
        {"text true in any case",
         {{0, 0, Wide(u"tRUe")}},
         TTokens().Ref(0, 0).Int(1).Int(2).FnVar(3, IF),
         evOk,
         Num(1)},
        {"other text is false",
         {{0, 0, Wide(u"yes")}},
         TTokens().Ref(0, 0).Int(1).Int(2).FnVar(3, IF),
         evOk,
         Num(2)},
        {"the other branch is not evaluated",
         {},
         TTokens().Fn(FTRUE).Str("a").Int(1).Int(0).Div().FnVar(3, IF),
         evOk,
         Ansi("a")},
        {"the branch keeps its kind",
         {},
         TTokens().Int(0).Int(1).Fn(FFALSE).FnVar(3, IF),
         evOk,
         Bool(false)},
        {"a failing condition",
         {},
         TTokens().Str("x").Int(1).Add().Int(1).Int(2).FnVar(3, IF),
         evValue,
         {}},
    });
}

// Blanks are skipped. An area of only blanks leaves OR with the null value rather than a boolean.
// Text counts as true only when it reads "true" in any case, so "maybe" makes AND false. Any
// non-zero number, such as 5, counts as true.
TEST(Functions, LogicalFunctions) {
    const std::vector<TCellSetup> oneZero = {{0, 0, Num(1)}, {1, 0, Num(0)}};
    const std::vector<TCellSetup> withText = {{0, 0, Num(1)}, {1, 0, Wide(u"maybe")}};
    RunCases({
        {"AND over 1 and 0", oneZero, TTokens().Area(0, 1, 0, 0).FnVar(1, AND), evOk, Bool(false)},
        {"OR over 1 and 0", oneZero, TTokens().Area(0, 1, 0, 0).FnVar(1, OR), evOk, Bool(true)},
        {"OR over blanks only", {}, TTokens().Area(0, 3, 0, 0).FnVar(1, OR), evOk, TXLSValue()},
        {"AND with a text other than true", withText, TTokens().Area(0, 1, 0, 0).FnVar(1, AND),
         evOk, Bool(false)},
        {"AND with text TRUE",
         {{0, 0, Num(1)}, {1, 0, Wide(u"True")}},
         TTokens().Area(0, 1, 0, 0).FnVar(1, AND),
         evOk,
         Bool(true)},
        {"AND of a single cell holding 5",
         {{0, 0, Num(5)}},
         TTokens().Ref(0, 0).FnVar(1, AND),
         evOk,
         Bool(true)},
        {"AND of values", {}, TTokens().Fn(FTRUE).Int(0).FnVar(2, AND), evOk, Bool(false)},
        {"OR skips a blank argument",
         {},
         TTokens().Ref(0, 0).Int(2).FnVar(2, OR),
         evOk,
         Bool(true)},
        {"the result converts", {}, TTokens().Fn(FTRUE).FnVar(1, OR).Int(1).Add(), evOk, Num(2)},
        {"a failing argument", {}, TTokens().Int(1).Int(0).Div().FnVar(1, OR), evDivZero, {}},
        {"NOT", {}, TTokens().Int(0).Fn(NOT), evOk, Bool(true)},
        {"NOT of a text", {}, TTokens().Str("abc").Fn(NOT), evOk, Bool(true)},
        {"TRUE", {}, TTokens().Fn(FTRUE), evOk, Bool(true)},
        {"FALSE", {}, TTokens().Fn(FFALSE), evOk, Bool(false)},
    });
}

// SIGN returns an integer and rejects a date with evValue, while ABS turns a date or an integer
// into a double. LOWER and UPPER change only ASCII letters and return 8-bit text even for a wide
// input. EXP, LN and INT are not computed, yet EXP still evaluates its argument first: a division
// by zero there reports evDivZero instead of evUnsupported.
TEST(Functions, OneArgumentFunctions) {
    RunCases({
        {"SIN", {}, TTokens().Num(0.5).Fn(SIN), evOk, Num(std::sin(0.5))},
        {"COS", {}, TTokens().Num(0.5).Fn(COS), evOk, Num(std::cos(0.5))},
        {"TAN", {}, TTokens().Num(0.5).Fn(TAN), evOk, Num(std::tan(0.5))},
        {"ATAN", {}, TTokens().Int(1).Fn(ATAN), evOk, Num(std::atan(1.0))},
        {"SQRT", {}, TTokens().Int(16).Fn(SQRT), evOk, Num(4)},
        {"SQRT of a text number", {}, TTokens().Str("2.25").Fn(SQRT), evOk, Num(1.5)},
        {"LOG10", {}, TTokens().Int(1000).Fn(LOG10), evOk, Num(3)},
        {"ABS of an integer is a double",
         {},
         TTokens().Int(7).Int(3).Fn(MOD).Neg().Fn(ABS),
         evOk,
         Num(1)},
        {"ABS of a date", {{0, 0, Date(-2.5)}}, TTokens().Ref(0, 0).Fn(ABS), evOk, Num(2.5)},
        {"PI", {}, TTokens().Fn(PI), evOk, Num(std::numbers::pi)},
        {"SIGN negative", {}, TTokens().Num(-2.5).Fn(SIGN), evOk, Int(-1)},
        {"SIGN positive", {}, TTokens().Num(0.1).Fn(SIGN), evOk, Int(1)},
        {"SIGN of blank", {}, TTokens().Ref(0, 0).Fn(SIGN), evOk, Int(0)},
        {"SIGN of a date", {{0, 0, Date(5)}}, TTokens().Ref(0, 0).Fn(SIGN), evValue, {}},
        {"LOWER", {}, TTokens().Str("AbC\xC0").Fn(LOWER), evOk, Ansi("abc\xC0")},
        {"UPPER", {}, TTokens().Str("aBc\xE0").Fn(UPPER), evOk, Ansi("ABC\xE0")},
        {"UPPER of a wide text gives 8-bit",
         {{0, 0, Wide(u"\u00E9t\u00E9")}},
         TTokens().Ref(0, 0).Fn(UPPER),
         evOk,
         Ansi("\xE9T\xE9")},
        {"LOWER of a number", {}, TTokens().Num(1.5).Fn(LOWER), evOk, Ansi("1.5")},
        {"ISBLANK of a blank", {}, TTokens().Ref(0, 0).Fn(ISBLANK), evOk, Bool(true)},
        {"ISBLANK of an empty text",
         {{0, 0, Wide(u"")}},
         TTokens().Ref(0, 0).Fn(ISBLANK),
         evOk,
         Bool(false)},
        {"ISBLANK of an area of blanks",
         {},
         TTokens().VArea(0, 1, 0, 0).Fn(ISBLANK),
         evOk,
         Bool(true)},
        {"EXP is not computed", {}, TTokens().Int(1).Fn(EXP), evUnsupported, {}},
        {"EXP passes its argument's failure",
         {},
         TTokens().Int(1).Int(0).Div().Fn(EXP),
         evDivZero,
         {}},
        {"LN is not computed", {}, TTokens().Int(1).Fn(LN), evUnsupported, {}},
        {"INT is not computed", {}, TTokens().Num(1.5).Fn(INT), evUnsupported, {}},
        {"an argument that fails to convert", {}, TTokens().Str("x").Fn(SIN), evValue, {}},
        {"two arguments", {}, TTokens().Int(1).Int(2).FnVar(2, SIN), evValue, {}},
        {"no argument", {}, TTokens().FnVar(0, UPPER), evValue, {}},
    });
}

// Each operand is rounded half to even to a 32-bit integer, and the remainder takes the dividend's
// sign: -7 mod 3 is -1 and 7 mod -3 is 1. Worked: 7.5 becomes 8 and 8 mod 2 is 0. 6.5 becomes 6
// and 6 mod 4 is 2. A divisor of 0.4 becomes 0 and gives evDivZero. Int min mod -1, and an operand
// of 3e9, also give evDivZero. -2147483648 mod 7 is -2. Text operands are read with spaces
// trimmed, so " 4 " is 4. Date 10.25 becomes 10, and 10 mod 4 is 2.
TEST(Functions, ModRoundsOperandsHalfToEven) {
    RunCases({
        {"MOD(7, 3)", {}, TTokens().Int(7).Int(3).Fn(MOD), evOk, Int(1)},
        {"MOD(-7, 3)", {}, TTokens().Int(7).Neg().Int(3).Fn(MOD), evOk, Int(-1)},
        {"MOD(7, -3)", {}, TTokens().Int(7).Int(3).Neg().Fn(MOD), evOk, Int(1)},
        {"MOD(7.5, 2): 7.5 becomes 8", {}, TTokens().Num(7.5).Int(2).Fn(MOD), evOk, Int(0)},
        {"MOD(6.5, 4): 6.5 becomes 6", {}, TTokens().Num(6.5).Int(4).Fn(MOD), evOk, Int(2)},
        {"MOD(5, 0.4): the divisor becomes 0",
         {},
         TTokens().Int(5).Num(0.4).Fn(MOD),
         evDivZero,
         {}},
        {"MOD(5, 0)", {}, TTokens().Int(5).Int(0).Fn(MOD), evDivZero, {}},
        {"MOD(int min, -1)", {}, TTokens().Num(-2147483648.0).Int(1).Neg().Fn(MOD), evDivZero, {}},
        {"MOD(int min, 7)", {}, TTokens().Num(-2147483648.0).Int(7).Fn(MOD), evOk, Int(-2)},
        {"operand beyond 32 bits", {}, TTokens().Num(3e9).Int(2).Fn(MOD), evDivZero, {}},
        {"MOD of texts", {}, TTokens().Str("9").Str(" 4 ").Fn(MOD), evOk, Int(1)},
        {"MOD of a date", {{0, 0, Date(10.25)}}, TTokens().Ref(0, 0).Int(4).Fn(MOD), evOk, Int(2)},
        {"one argument", {}, TTokens().Int(5).FnVar(1, MOD), evValue, {}},
        {"an argument fails", {}, TTokens().Str("x").Int(2).Fn(MOD), evValue, {}},
    });
}

TEST(Functions, UncomputedFunctionsGiveUnsupportedWithoutEvaluatingArguments) {
    // Each argument would fault (an ordering comparison with a blank left side) if evaluated.
    const TTokens fault = TTokens().Ref(0, 0).Int(0).Lt();
    // TTokens(fault) copies the three faulting tokens, so each case appends to its own copy. An
    // evUnsupported result rather than a fault shows the arguments were never evaluated. This
    // holds for unregistered number 90 as well.
    RunCases({
        {"VLOOKUP", {}, TTokens(fault).Int(1).Int(2).FnVar(3, VLOOKUP), evUnsupported, {}},
        {"CONCATENATE", {}, TTokens(fault).Str("a").FnVar(2, CONCATENATE), evUnsupported, {}},
        {"ROUND", {}, TTokens(fault).Int(2).Fn(ROUND), evUnsupported, {}},
        {"an unregistered number", {}, TTokens(fault).FnVar(1, 90), evUnsupported, {}},
        {"NA", {}, TTokens().Fn(NA), evUnsupported, {}},
        {"RAND", {}, TTokens().Fn(RAND), evUnsupported, {}},
    });
}

// These domain errors are thrown as TXLSMathError from Eval instead of being returned as a status.
// The test checks the exception's message text.
TEST(Functions, FaultsOfSqrtAndLog10) {
    struct Case {
        TTokens tokens;
        const char* message;
    };
    const Case cases[] = {
        {TTokens().Int(1).Neg().Fn(SQRT), "Invalid floating point operation"},
        {TTokens().Int(0).Fn(LOG10), "Floating point division by zero"},
        {TTokens().Int(1).Neg().Fn(LOG10), "Invalid floating point operation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TFakeBook book;
        TXLSValue v;
        try {
            (void)book.Eval(c.tokens, v);
            // Reached only if Eval returned normally, which counts as a failure.
            ADD_FAILURE() << "no fault";
        } catch (const TXLSMathError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Functions, NowAndTodayReadTheClock) {
    TFakeBook book;
    // A fixed clock makes NOW and TODAY deterministic.
    book.Calc->SetClock([] { return 45000.75; });
    TXLSValue v;
    EXPECT_EQ(book.Eval(TTokens().Fn(NOW), v), evOk);
    EXPECT_EQ(v, Date(45000.75));
    EXPECT_EQ(book.Eval(TTokens().Fn(TODAY), v), evOk);
    // TODAY drops the fraction of the clock's serial (45000.75 to 45000) and stays a date.
    EXPECT_EQ(v, Date(45000));
    EXPECT_EQ(book.Eval(TTokens().Fn(TODAY).Str("").Concat(), v), evOk);
    // Concatenation turns the date serial into plain number text.
    EXPECT_EQ(v, Ansi("45000"));
    // Adding an integer to a date keeps the date kind: 45000.75 + 1 = 45001.75.
    EXPECT_EQ(book.Eval(TTokens().Fn(NOW).Int(1).Add(), v), evOk);
    EXPECT_EQ(v, Date(45001.75));
}

TEST(Functions, LocalNowIsTheLocalWallClock) {
    // The local date and time through the C library, counted from 1899-12-30 with the calendar
    // types of <chrono>: an independent route to the same number.
    const auto toSerial = [](std::time_t t) {
        // localtime returns a pointer to shared static storage, so the result is copied at once.
        const std::tm local = *std::localtime(&t);
        const std::chrono::year_month_day ymd{
            std::chrono::year{local.tm_year + 1900},
            std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
            std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
        // The serial base: 1899-12-30 is day 0.
        const auto base = std::chrono::sys_days{std::chrono::year{1899} / 12 / 30};
        const auto days = static_cast<double>((std::chrono::sys_days{ymd} - base).count());
        // Adds the time of day as a fraction: 18:00:00 gives 64800 / 86400 = 0.75.
        return days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
    };
    // Bracket with the clock LocalNow reads: std::time may read a coarser clock that still shows
    // the previous second just after the precise one has moved on.
    const auto wallSeconds = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    const double before = toSerial(wallSeconds());
    const double now = TXLSCalculator::LocalNow();
    // The serials are whole seconds, so one second is added to the upper bound to cover LocalNow's
    // sub-second part.
    const double after = toSerial(wallSeconds()) + 1.0 / 86400;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

// The step functions are driven directly with a shared accumulator and counter, as the aggregate
// calls use them.
TEST(Functions, AggregateStepBranches) {
    TXLSValue acc;
    TXLSValue counter;
    // Non-numbers change nothing.
    for (const TXLSValue& x : {TXLSValue(), Ansi("1"), Bool(true), Date(1)}) {
        EXPECT_EQ(TXLSCalculator::AggregateStep(SUM, x, acc, counter), evOk);
        EXPECT_TRUE(acc.IsNull());
    }
    // The integer maximum is accepted. Adding 1 more overflows the integer accumulator, which
    // throws instead of returning a status.
    EXPECT_EQ(TXLSCalculator::AggregateStep(SUM, Int(2147483647), acc, counter), evOk);
    EXPECT_THROW((void)TXLSCalculator::AggregateStep(SUM, Int(1), acc, counter), TXLSMathError);
    acc = TXLSValue();
    for (double x : {1.0, 2.0, 4.0}) {
        EXPECT_EQ(TXLSCalculator::AggregateStep(AVERAGE, Num(x), acc, counter), evOk);
    }
    EXPECT_EQ(counter, Int(3));
    EXPECT_EQ(acc, Num(1.5 * (2.0 / 3.0) + 4.0 / 3.0));
    // 3 is not an aggregate function number, so the step reports evUnsupported.
    EXPECT_EQ(TXLSCalculator::AggregateStep(3, Num(1), acc, counter), evUnsupported);

    acc = TXLSValue();
    // A blank leaves the logical accumulator null. OR with 0 makes it false, and OR with the text
    // "TRUE" then makes it true.
    EXPECT_EQ(TXLSCalculator::LogicalStep(AND, TXLSValue(), acc, counter), evOk);
    EXPECT_TRUE(acc.IsNull());
    EXPECT_EQ(TXLSCalculator::LogicalStep(OR, Num(0), acc, counter), evOk);
    EXPECT_EQ(acc, Bool(false));
    EXPECT_EQ(TXLSCalculator::LogicalStep(OR, Ansi("TRUE"), acc, counter), evOk);
    EXPECT_EQ(acc, Bool(true));
    // SUM is not a logical function, so LogicalStep refuses it.
    EXPECT_EQ(TXLSCalculator::LogicalStep(SUM, Num(1), acc, counter), evUnsupported);
}

} // namespace
} // namespace xls
