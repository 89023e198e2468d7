// The worksheet functions the evaluator computes (26 of the registered ones), the accumulation
// steps shared with reference walks, and the clock of NOW and TODAY. Every other function number
// answers -100 without looking at its arguments.
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>
#include <utility>

#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlscalc_state.h"
#include "xls/formula/xlsvalueops.h"

namespace xls {

namespace {

// BIFF function numbers of the computed functions.
enum TXLSFunctionNumber : std::int32_t {
    fnCount = 0,
    fnIf = 1,
    fnSum = 4,
    fnAverage = 5,
    fnMin = 6,
    fnMax = 7,
    fnNA = 10,
    fnSin = 15,
    fnCos = 16,
    fnTan = 17,
    fnAtan = 18,
    fnPi = 19,
    fnSqrt = 20,
    fnExp = 21,
    fnLn = 22,
    fnLog10 = 23,
    fnAbs = 24,
    fnInt = 25,
    fnSign = 26,
    fnTrue = 34,
    fnFalse = 35,
    fnAnd = 36,
    fnOr = 37,
    fnNot = 38,
    fnMod = 39,
    fnRand = 63,
    fnNow = 74,
    fnLower = 112,
    fnUpper = 113,
    fnIsBlank = 129,
    fnToday = 221,
};

// Tells StepFunction how to evaluate a number. hNone answers evUnsupported at once and hConstant
// takes no arguments. hOneArg, hIf and hMod check their argument count, while hAggregate and
// hLogical fold any number of arguments.
enum class THandler : std::uint8_t { hNone, hAggregate, hLogical, hIf, hMod, hOneArg, hConstant };

// EXP, LN and INT map to hOneArg, so their argument is evaluated before OneArgument answers
// evUnsupported. NA and RAND map to hConstant and answer evUnsupported without evaluating
// anything.
THandler HandlerOf(std::int32_t number) {
    switch (number) {
    case fnCount:
    case fnSum:
    case fnAverage:
    case fnMin:
    case fnMax:
        return THandler::hAggregate;
    case fnAnd:
    case fnOr:
        return THandler::hLogical;
    case fnIf:
        return THandler::hIf;
    case fnMod:
        return THandler::hMod;
    case fnSin:
    case fnCos:
    case fnTan:
    case fnAtan:
    case fnSqrt:
    case fnExp:
    case fnLn:
    case fnLog10:
    case fnAbs:
    case fnInt:
    case fnSign:
    case fnNot:
    case fnLower:
    case fnUpper:
    case fnIsBlank:
        return THandler::hOneArg;
    case fnNA:
    case fnPi:
    case fnTrue:
    case fnFalse:
    case fnRand:
    case fnNow:
    case fnToday:
        return THandler::hConstant;
    default:
        return THandler::hNone;
    }
}

// Gives the conversion applied to the single argument of an hOneArg function; a Null argument
// survives only for ISBLANK.
TXLSWantedKind ArgumentKind(std::int32_t number) {
    switch (number) {
    case fnNot:
        return TXLSWantedKind::wkBoolean;
    case fnLower:
    case fnUpper:
        return TXLSWantedKind::wkText;
    case fnIsBlank:
        return TXLSWantedKind::wkAsIs;
    default:
        return TXLSWantedKind::wkNumber;
    }
}

// A float made from x by a library function: NaN met or made is an invalid operation, an infinity
// made from a finite argument an overflow.
double CheckedResult(double result, double x, TXLSMathFault& fault) {
    // Example: sin(INF) gives NaN and notes an invalid operation. fabs or atan of a finite value
    // trips neither branch.
    if (std::isnan(x) || std::isnan(result)) {
        NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
    } else if (std::isinf(result) && std::isfinite(x)) {
        NoteMathFault(fault, TXLSMathFault::mfFloatOverflow);
    }
    return result;
}

std::string MapAsciiCase(std::string text, bool upper) {
    // Works byte by byte: only ASCII letters change, and every other byte, including those of 0x80
    // and above, is kept.
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The one-argument functions, given their converted argument. 1 with the result, or a code.
int OneArgument(std::int32_t number, const TXLSValue& arg, TXLSValue& result,
                TXLSMathFault& fault) {
    // Every case computes x, even those that go on to use arg itself.
    const double x = NumericValue(arg);
    switch (number) {
    case fnSin:
        result = TXLSValue::Number(CheckedResult(std::sin(x), x, fault));
        return evOk;
    case fnCos:
        result = TXLSValue::Number(CheckedResult(std::cos(x), x, fault));
        return evOk;
    case fnTan:
        result = TXLSValue::Number(CheckedResult(std::tan(x), x, fault));
        return evOk;
    case fnAtan:
        result = TXLSValue::Number(CheckedResult(std::atan(x), x, fault));
        return evOk;
    case fnSqrt:
        if (x < 0) {
            // The noted fault ends Run after this step, so the evaluation answers evMathFault, not
            // the evValue returned here.
            NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
            return evValue;
        }
        result = TXLSValue::Number(CheckedResult(std::sqrt(x), x, fault));
        return evOk;
    case fnLog10:
        if (x == 0) {
            // log10(0) would be -INF; it is reported as a division by zero instead.
            NoteMathFault(fault, TXLSMathFault::mfDivisionByZero);
            return evValue;
        }
        if (x < 0) {
            NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
            return evValue;
        }
        result = TXLSValue::Number(CheckedResult(std::log10(x), x, fault));
        return evOk;
    case fnAbs:
        result = TXLSValue::Number(CheckedResult(std::fabs(x), x, fault));
        return evOk;
    case fnSign:
        if (!IsNumberValue(arg)) { // a date-time
            return evValue;
        }
        if (std::isnan(x)) {
            NoteMathFault(fault, TXLSMathFault::mfInvalidOperation);
            return evValue;
        }
        // The result is an Integer, not a Number: -3 gives -1 and 0 gives 0.
        result = TXLSValue::Integer(x > 0 ? 1 : (x < 0 ? -1 : 0));
        return evOk;
    case fnNot:
        // The argument arrives already converted to wkBoolean.
        result = TXLSValue::Boolean(!arg.AsBoolean());
        return evOk;
    case fnLower:
    case fnUpper:
        // Texts made here are 8-bit; letters outside A-Z (accented ones too) stay as they are.
        result = TXLSValue::AnsiText(MapAsciiCase(AnsiTextOf(arg), number == fnUpper));
        return evOk;
    case fnIsBlank:
        // ISBLANK's argument arrives wkAsIs, so only an empty value is Null here.
        result = TXLSValue::Boolean(arg.IsNull());
        return evOk;
    default: // EXP, LN, INT: known, not computed
        return evUnsupported;
    }
}

// MOD: operands rounded to the nearest integer (ties to even), both within 32 bits; the remainder
// of the truncating division. Every failure is a division fault.
int Modulo(const TXLSValue& a, const TXLSValue& b, TXLSValue& result) {
    // Example: MOD(7.5, 2) rounds 7.5 to 8 and gives 0. MOD(-7, 3) gives -1, taking the sign of
    // the dividend.
    const double x = std::nearbyint(NumericValue(a));
    const double y = std::nearbyint(NumericValue(b));
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (!(x >= lo && x <= hi && y >= lo && y <= hi)) { // NaN fails here too
        return evDivZero;
    }
    const auto dividend = static_cast<std::int32_t>(x);
    const auto divisor = static_cast<std::int32_t>(y);
    // INT32_MIN / -1 overflows: a division fault like a zero divisor.
    if (divisor == 0 || (dividend == std::numeric_limits<std::int32_t>::min() && divisor == -1)) {
        return evDivZero;
    }
    result = TXLSValue::Integer(dividend % divisor);
    return evOk;
}

const TXLSSyntaxItem* StripParens(const TXLSSyntaxItem* item) {
    // Because of this, (A1:B2) in an argument list is still walked cell by cell.
    while (item != nullptr && item->Kind() == TXLSSyntaxKind::skParen) {
        item = item->Child(1);
    }
    return item;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of a year. Example:
    // DaysFromCivil(1970, 1, 1) gives 0 and DaysFromCivil(1899, 12, 30) gives -25569.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TXLSEvalMachine::StepFunction(TXLSEvalFrame& f) {
    // The frame's Stage tracks which argument result is awaited. The handlers that check their
    // argument count do so on the first visit, before anything is evaluated.
    const TXLSSyntaxItem& item = *f.Item;
    const std::int32_t number = item.Code();
    const THandler handler = HandlerOf(number);
    switch (handler) {
    case THandler::hNone:
        Finish(evUnsupported);
        return;
    case THandler::hConstant:
        switch (number) {
        case fnPi:
            FinishConverted(f, TXLSValue::Number(std::numbers::pi));
            return;
        case fnTrue:
            FinishConverted(f, TXLSValue::Boolean(true));
            return;
        case fnFalse:
            FinishConverted(f, TXLSValue::Boolean(false));
            return;
        case fnNow:
        case fnToday: {
            // An installed clock replaces the system time, so NOW and TODAY can be fixed. TODAY
            // keeps only the whole days of the serial.
            const double now = FState.Clock ? FState.Clock() : TXLSCalculator::LocalNow();
            FinishConverted(f, TXLSValue::Date(number == fnToday ? std::floor(now) : now));
            return;
        }
        default: // NA, RAND
            Finish(evUnsupported);
            return;
        }
    case THandler::hOneArg:
        if (f.Stage == 0) {
            if (item.Count() != 1) {
                Finish(evValue);
                return;
            }
            f.Stage = 1;
            PushItem(f.Sheet, item.Child(1), ArgumentKind(number));
            return;
        }
        if (FState.RetCode != evOk) {
            Finish(FState.RetCode);
            return;
        }
        {
            TXLSValue result;
            if (const int code = OneArgument(number, FState.RetValue, result, FState.Fault);
                code != evOk) {
                Finish(code);
                return;
            }
            FinishConverted(f, std::move(result));
        }
        return;
    case THandler::hIf:
        if (f.Stage == 0) {
            if (item.Count() != 3) {
                Finish(evValue);
                return;
            }
            f.Stage = 1;
            PushItem(f.Sheet, item.Child(1), TXLSWantedKind::wkBoolean);
            return;
        }
        if (FState.RetCode != evOk) {
            Finish(FState.RetCode);
            return;
        }
        if (f.Stage == 1) {
            // Only the branch taken is evaluated.
            const bool condition = FState.RetValue.AsBoolean();
            f.Stage = 2;
            // The branch result is taken as it is and converted only to the frame's wanted kind.
            PushItem(f.Sheet, item.Child(condition ? 2 : 3), TXLSWantedKind::wkAsIs);
            return;
        }
        FinishConverted(f, std::move(FState.RetValue));
        return;
    case THandler::hMod:
        if (f.Stage == 0) {
            if (item.Count() != 2) {
                Finish(evValue);
                return;
            }
            f.Stage = 1;
            PushItem(f.Sheet, item.Child(1), TXLSWantedKind::wkNumber);
            return;
        }
        if (FState.RetCode != evOk) {
            Finish(FState.RetCode);
            return;
        }
        if (f.Stage == 1) {
            // The dividend waits in Acc while the divisor is evaluated.
            f.Acc = std::move(FState.RetValue);
            f.Stage = 2;
            PushItem(f.Sheet, item.Child(2), TXLSWantedKind::wkNumber);
            return;
        }
        {
            TXLSValue result;
            if (const int code = Modulo(f.Acc, FState.RetValue, result); code != evOk) {
                Finish(code);
                return;
            }
            FinishConverted(f, std::move(result));
        }
        return;
    case THandler::hAggregate:
    case THandler::hLogical:
        break;
    }

    // COUNT, SUM, AVERAGE, MIN, MAX, AND, OR: arguments in order, each reference walked cell by
    // cell, every other argument evaluated as it is; the first failure ends the call.
    const bool aggregate = handler == THandler::hAggregate;
    const auto step = [&](const TXLSValue& x) {
        return aggregate
                   ? TXLSCalculator::TryAggregateStep(number, x, f.Acc, f.Counter, FState.Fault)
                   : TXLSCalculator::LogicalStep(number, x, f.Acc, f.Counter);
    };
    // Stage 0 starts the fold with empty values and Arg at the first argument. Stage 1 takes back
    // the accumulator a walk carried, and Stage 2 folds one evaluated argument. Example:
    // SUM(A1:A2, 3) walks A1:A2, evaluates 3 and adds it at Stage 2, and then finishes because Arg
    // 3 exceeds the count.
    switch (f.Stage) {
    case 0:
        f.Acc = TXLSValue();
        f.Counter = TXLSValue();
        f.Arg = 1;
        break;
    case 1: // a reference walk ended
        if (FState.RetCode != evOk) {
            Finish(FState.RetCode);
            return;
        }
        f.Acc = std::move(FState.RetValue);
        f.Counter = std::move(FState.RetCounter);
        ++f.Arg;
        break;
    default: // an argument was evaluated
        if (FState.RetCode != evOk) {
            Finish(FState.RetCode);
            return;
        }
        if (const int code = step(FState.RetValue); code != evOk) {
            Finish(code);
            return;
        }
        ++f.Arg;
        break;
    }
    if (f.Arg <= item.Count()) {
        const TXLSSyntaxItem* arg = StripParens(item.Child(f.Arg));
        if (arg != nullptr && arg->Kind() == TXLSSyntaxKind::skReference) {
            f.Stage = 1;
            PushWalk(f.Sheet, *arg, aggregate ? TXLSStepKind::stAggregate : TXLSStepKind::stLogical,
                     number, std::move(f.Acc), std::move(f.Counter));
        } else {
            f.Stage = 2;
            // A non-reference argument is evaluated as it is, so a text such as "5" is then
            // skipped by TryAggregateStep. A null child reaches StepItem, which answers evBadItem.
            PushItem(f.Sheet, arg, TXLSWantedKind::wkAsIs);
        }
        return;
    }
    TXLSValue result = std::move(f.Acc);
    if (aggregate) {
        // No number seen: the integer 0.
        if (const int code = ConvertValue(result, TXLSWantedKind::wkNumber); code != evOk) {
            Finish(code);
            return;
        }
    }
    // AND or OR over only empty cells leaves an empty accumulator, which is converted here to the
    // wanted kind.
    FinishConverted(f, std::move(result));
}

int TXLSCalculator::AggregateStep(std::int32_t code, const TXLSValue& x, TXLSValue& accumulator,
                                  TXLSValue& counter) {
    TXLSMathFault fault = TXLSMathFault::mfNone;
    const int result = TryAggregateStep(code, x, accumulator, counter, fault);
    if (fault != TXLSMathFault::mfNone) {
        RaiseMathError(fault);
    }
    return result;
}

int TXLSCalculator::TryAggregateStep(std::int32_t code, const TXLSValue& x, TXLSValue& accumulator,
                                     TXLSValue& counter, TXLSMathFault& fault) {
    // Only numbers count: texts (numeric ones too), Booleans, dates and Null are skipped.
    if (!IsNumberValue(x)) {
        return evOk;
    }
    // The accumulator starts empty, so the first number seeds it. COUNT, SUM, MIN and MAX never
    // touch the counter.
    const bool started = IsNumberValue(accumulator);
    switch (code) {
    case fnCount:
        accumulator = started ? TryAddValues(accumulator, TXLSValue::Integer(1), fault)
                              : TXLSValue::Integer(1);
        return evOk;
    case fnSum:
        accumulator = started ? TryAddValues(accumulator, x, fault) : x;
        return evOk;
    case fnAverage: {
        // A running mean, in exactly this order of operations:
        // mean := mean * (n / (n + 1)) + x / (n + 1).
        if (!started) {
            // Example: with mean 2 over n = 1 and x = 4, next is 2, ratio 1/2 and share 2, so the
            // mean becomes 2 * 0.5 + 2 = 3.
            accumulator = x;
            counter = TXLSValue::Integer(1);
            return evOk;
        }
        const TXLSValue next = TryAddValues(counter, TXLSValue::Integer(1), fault);
        TXLSValue ratio;
        TXLSValue share;
        if (DivideValues(counter, next, ratio) != evOk || DivideValues(x, next, share) != evOk) {
            return evDivZero;
        }
        accumulator = TryAddValues(TryMultiplyValues(accumulator, ratio, fault), share, fault);
        counter = next;
        return evOk;
    }
    case fnMin:
    case fnMax: {
        if (!started) {
            accumulator = x;
            return evOk;
        }
        bool replace = false;
        // MIN replaces the kept value when it is greater than x, and MAX when it is less, so equal
        // values keep the first one.
        const TXLSSyntaxKind op =
            code == fnMin ? TXLSSyntaxKind::skGreater : TXLSSyntaxKind::skLess;
        if (const int result = TryCompareValues(op, accumulator, x, replace, fault);
            result != evOk) {
            return result;
        }
        if (replace) {
            accumulator = x;
        }
        return evOk;
    }
    default:
        // Any other code is unsupported, but only once a number arrives; non-numbers return evOk
        // first.
        return evUnsupported;
    }
}

int TXLSCalculator::LogicalStep(std::int32_t code, const TXLSValue& x, TXLSValue& accumulator,
                                TXLSValue& counter) {
    (void)counter;
    if (code != fnAnd && code != fnOr) {
        return evUnsupported;
    }
    // Empty values are skipped. Any other value that cannot become a Boolean ends the fold with
    // the conversion's code.
    if (x.IsNull()) {
        return evOk;
    }
    TXLSValue b = x;
    if (const int result = ConvertValue(b, TXLSWantedKind::wkBoolean); result != evOk) {
        return result;
    }
    // The first non-empty value seeds the accumulator. Every argument is still evaluated; nothing
    // short-circuits.
    if (accumulator.Kind() == TXLSValueKind::vkBoolean) {
        accumulator =
            TXLSValue::Boolean(code == fnAnd ? (accumulator.AsBoolean() && b.AsBoolean())
                                             : (accumulator.AsBoolean() || b.AsBoolean()));
    } else {
        accumulator = std::move(b);
    }
    return evOk;
}

void TXLSCalculator::SetClock(TClock clock) {
    // Creates the state if needed; an empty clock falls back to LocalNow.
    State().Clock = std::move(clock);
}

double TXLSCalculator::LocalNow() {
    // Answers days since 1899-12-30 with the time of day as a fraction, so noon of 1970-01-01
    // gives 25569.5. If localtime fails, the answer is 0.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The library runs on one thread (see TXLSCalculator), so the shared buffer of localtime is
    // safe to use here.
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) {
        return 0;
    }
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The double remainder keeps the milliseconds in 0..999 even for a clock set before 1970.
    const auto millis = static_cast<double>(((sinceEpoch % 1000) + 1000) % 1000);
    const std::int64_t days =
        DaysFromCivil(std::int64_t{local->tm_year} + 1900, static_cast<unsigned>(local->tm_mon + 1),
                      static_cast<unsigned>(local->tm_mday)) -
        DaysFromCivil(1899, 12, 30);
    const double secondsOfDay =
        local->tm_hour * 3600.0 + local->tm_min * 60.0 + local->tm_sec + millis / 1000.0;
    return static_cast<double>(days) + secondsOfDay / 86400.0;
}

} // namespace xls
