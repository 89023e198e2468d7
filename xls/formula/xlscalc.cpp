// Formula evaluation: the calculator's entry points and the work-stack machine that evaluates
// formulas, operators and references (the worksheet functions are in xlscalc_functions.cpp).
// Why evaluation never recurses on the machine stack is told in xlscalc_state.h.
#include <utility>

#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlscalc_state.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/read/xlsExtern.h"

namespace xls {

namespace {

// A calculator without a cell source reads through its FetchCell callback, which evaluates
// formula cells itself; every cell of a walk is fetched, missing ones included.
class TFetchCellSource final : public IXLSCellSource {
public:
    // Only a reference to the callback is held, so the callback must outlive this source; State()
    // binds it to the calculator's own FFetchCell.
    explicit TFetchCellSource(const TXLSFetchCell& fetch) : FFetch(fetch) {}
    // Every sheet index is accepted, so EnterSheet fails with this source only for coordinates
    // outside the sheet.
    bool HasSheet(std::int32_t /*sheetIndex*/) override { return true; }
    // No formula is ever handed back, so the machine pushes no formula frames for cells read here.
    // The callback's code is passed on as it is.
    int PeekCell(std::int32_t sheetIndex, std::int32_t row, std::int32_t col, TXLSValue& value,
                 TXLSCompiledFormula*& formula) override {
        formula = nullptr;
        if (!FFetch) {
            return evNoCell;
        }
        return FFetch(sheetIndex, row, col, value);
    }
    // Nothing is skipped: this only answers whether the walk's current cell is still within
    // bounds. The walk therefore visits each coordinate in turn and stops once the row passes
    // lastRow.
    bool NextCell(std::int32_t /*sheetIndex*/, std::int32_t lastRow, std::int32_t /*firstCol*/,
                  std::int32_t lastCol, std::int32_t& row, std::int32_t& col) override {
        return row <= lastRow && col <= lastCol;
    }
    std::int32_t Generation() override { return 1; }

private:
    const TXLSFetchCell& FFetch;
};

// These are the six comparison kinds: their left operand is read as it is, and their result is a
// Boolean.
bool IsComparison(TXLSSyntaxKind kind) {
    switch (kind) {
    case TXLSSyntaxKind::skEqual:
    case TXLSSyntaxKind::skNotEqual:
    case TXLSSyntaxKind::skGreater:
    case TXLSSyntaxKind::skLess:
    case TXLSSyntaxKind::skGreaterEqual:
    case TXLSSyntaxKind::skLessEqual:
        return true;
    default:
        return false;
    }
}

} // namespace

void TXLSEvalStateDeleter::operator()(TXLSEvalState* state) const {
    delete state;
}

// ---------------------------------------------------------------------------------------------
// The machine

void TXLSEvalMachine::PushItem(std::int32_t sheet, const TXLSSyntaxItem* item,
                               TXLSWantedKind wanted) {
    // A new frame is stepped from Stage 0. The item may be null, which StepItem answers with
    // evBadItem.
    TXLSEvalFrame& f = FState.Frames.Push();
    f.Kind = TXLSFrameKind::fkItem;
    f.Sheet = sheet;
    f.Item = item;
    f.Wanted = wanted;
}

void TXLSEvalMachine::PushFormula(std::int32_t sheet, TXLSCompiledFormula& formula,
                                  std::int32_t generation) {
    // At the limit no frame is pushed. The noted fault stops Run before any further step, so the
    // pushing frame never sees a result.
    if (FState.NestedFormulas >= FState.NestingLimit) {
        NoteMathFault(FState.Fault, TXLSMathFault::mfStackOverflow);
        return;
    }
    TXLSEvalFrame& f = FState.Frames.Push();
    // NestedFormulas counts the formula frames on the stack; Finish and ReleaseFrame decrement it
    // for each one they pop.
    ++FState.NestedFormulas;
    f.Kind = TXLSFrameKind::fkFormula;
    f.Sheet = sheet;
    f.Formula = &formula;
    f.Generation = generation;
}

void TXLSEvalMachine::PushWalk(std::int32_t sheet, const TXLSSyntaxItem& item, TXLSStepKind step,
                               std::int32_t stepCode, TXLSValue accumulator, TXLSValue counter) {
    TXLSEvalFrame& f = FState.Frames.Push();
    f.Kind = TXLSFrameKind::fkWalk;
    f.Sheet = sheet;
    f.Item = &item;
    f.Step = step;
    // The step code rides in Arg for ApplyStep. The accumulator and counter travel in the frame
    // and come back through RetValue and RetCounter.
    f.Arg = stepCode;
    f.Acc = std::move(accumulator);
    f.Counter = std::move(counter);
}

void TXLSEvalMachine::Finish(int code) {
    // Finish pops the top frame, which is the one being stepped; its parent reads RetCode and
    // RetValue on its next step.
    if (FState.Frames.Back().Kind == TXLSFrameKind::fkFormula) {
        --FState.NestedFormulas;
    }
    FState.Frames.Pop();
    FState.RetCode = code;
}

void TXLSEvalMachine::Finish(int code, TXLSValue value) {
    // Set before the pop, so the value survives for the parent.
    FState.RetValue = std::move(value);
    Finish(code);
}

void TXLSEvalMachine::FinishConverted(const TXLSEvalFrame& f, TXLSValue value) {
    // A failed conversion becomes the frame's code, but the value is still handed on; RunFrame
    // passes a value out only on evOk.
    const int code = ConvertValue(value, f.Wanted);
    Finish(code, std::move(value));
}

void TXLSEvalMachine::ReleaseFrame(TXLSEvalFrame& f, TXLSMathFault remembered) {
    // Handles frames popped without finishing. At Stage 1, StepFormula has set Busy, so Busy is
    // cleared. The cache then holds either the remembered fault under this frame's generation or
    // Generation 0, which no read takes as a hit. A formula frame at Stage 0 changes only the
    // count.
    if (f.Kind == TXLSFrameKind::fkFormula) {
        if (f.Stage == 1) {
            TXLSCompiledFormula& formula = *f.Formula;
            formula.Busy = false;
            formula.CachedValue = TXLSValue::Null();
            if (remembered != TXLSMathFault::mfNone) {
                formula.Generation = f.Generation;
                formula.CachedCode = evMathFault;
                formula.CachedFault = remembered;
            } else {
                formula.Generation = 0;
            }
        }
        --FState.NestedFormulas;
    }
}

// Every formula on the way to an arithmetic fault raises that fault whenever it is read in this
// generation, so it is remembered as any other failure is. Not so the nesting limit: whether it
// is reached depends on where a read started, not on the formula.
TXLSMathFault TXLSEvalMachine::RememberedFault() const {
    return FState.Fault == TXLSMathFault::mfStackOverflow ? TXLSMathFault::mfNone : FState.Fault;
}

int TXLSEvalMachine::Run(std::size_t base) {
    try {
        // Each pass steps only the top frame; frames at or below base belong to an outer caller
        // and are left alone. A noted fault ends the loop right after the step that noted it.
        while (FState.Fault == TXLSMathFault::mfNone && FState.Frames.Size() > base) {
            TXLSEvalFrame& f = FState.Frames.Back();
            ++FState.Steps;
            switch (f.Kind) {
            case TXLSFrameKind::fkFormula:
                StepFormula(f);
                break;
            case TXLSFrameKind::fkItem:
                StepItem(f);
                break;
            case TXLSFrameKind::fkWalk:
                StepWalk(f);
                break;
            }
        }
    } catch (...) {
        // A fault abandons the evaluation: every formula on the way is released, so that a later
        // read evaluates it again instead of taking it for a circular reference.
        while (FState.Frames.Size() > base) {
            // mfNone is passed here, so nothing is cached for an abandoned formula.
            ReleaseFrame(FState.Frames.Back(), TXLSMathFault::mfNone);
            FState.Frames.Pop();
        }
        throw;
    }
    if (FState.Fault != TXLSMathFault::mfNone) {
        // The same release for an arithmetic fault, reported without an exception.
        const TXLSMathFault remembered = RememberedFault();
        while (FState.Frames.Size() > base) {
            ReleaseFrame(FState.Frames.Back(), remembered);
            FState.Frames.Pop();
        }
        return evMathFault;
    }
    // This is the RetCode of the frame the caller pushed, the last frame to finish above base.
    return FState.RetCode;
}

void TXLSEvalMachine::StepFormula(TXLSEvalFrame& f) {
    TXLSCompiledFormula& formula = *f.Formula;
    if (f.Stage == 0) {
        // Busy means this formula is already lower on the stack, so reading it again would be a
        // cycle.
        if (formula.Busy) {
            Finish(evCircular);
            return;
        }
        // Generation 0 means "no cache", whatever a caller passes.
        if (formula.Generation != 0 && formula.Generation == f.Generation) {
            if (formula.CachedCode == evMathFault) {
                NoteMathFault(FState.Fault, formula.CachedFault); // Run abandons the evaluation
                return;
            }
            // A cached success returns its value; a cached failure code returns with a Null value.
            Finish(formula.CachedCode, formula.CachedValue);
            return;
        }
        // Stage 1 marks the frames that ReleaseFrame must un-busy if the evaluation is abandoned.
        formula.Busy = true;
        f.Stage = 1;
        PushItem(f.Sheet, formula.Root(), TXLSWantedKind::wkAsIs);
        return;
    }
    const int code = FState.RetCode;
    // At Stage 1 the root's result has arrived unconverted (wkAsIs). It is cached under this
    // frame's generation before being passed up, and failure codes are cached too.
    formula.CachedValue = code == evOk ? FState.RetValue : TXLSValue::Null();
    formula.CachedCode = code;
    formula.Generation = f.Generation;
    formula.Busy = false;
    Finish(code);
}

void TXLSEvalMachine::StepItem(TXLSEvalFrame& f) {
    const TXLSSyntaxItem* item = f.Item;
    if (item == nullptr) {
        Finish(evBadItem);
        return;
    }
    const TXLSSyntaxKind kind = item->Kind();
    switch (kind) {
    case TXLSSyntaxKind::skReference:
        StepReference(f);
        return;
    case TXLSSyntaxKind::skNumber:
        FinishConverted(f, TXLSValue::Number(item->Number()));
        return;
    case TXLSSyntaxKind::skText:
        FinishConverted(f, TXLSValue::AnsiText(std::string(item->Text())));
        return;
    case TXLSSyntaxKind::skFunction:
        StepFunction(f);
        return;
    case TXLSSyntaxKind::skParen:
        if (f.Stage == 0) {
            f.Stage = 1;
            // Parentheses pass the wanted kind down and return the child's result untouched, so
            // there is no second conversion.
            PushItem(f.Sheet, item->Child(1), f.Wanted);
            return;
        }
        Finish(FState.RetCode, std::move(FState.RetValue));
        return;
    case TXLSSyntaxKind::skNegate:
    case TXLSSyntaxKind::skUnaryPlus:
    case TXLSSyntaxKind::skPercent: {
        if (f.Stage == 0) {
            f.Stage = 1;
            // All three unary operators read their operand as a number. Unary plus then hands it
            // on unchanged except for the conversion to the wanted kind.
            PushItem(f.Sheet, item->Child(1), TXLSWantedKind::wkNumber);
            return;
        }
        if (FState.RetCode != evOk) {
            Finish(FState.RetCode);
            return;
        }
        TXLSValue operand = std::move(FState.RetValue);
        if (kind == TXLSSyntaxKind::skNegate) {
            // The Try operations note arithmetic faults in FState.Fault, which ends Run after this
            // step.
            operand = TryNegateValue(operand, FState.Fault);
        } else if (kind == TXLSSyntaxKind::skPercent) {
            operand = TryPercentValue(operand, FState.Fault);
        }
        FinishConverted(f, std::move(operand));
        return;
    }
    default:
        break;
    }
    const bool comparison = IsComparison(kind);
    const bool arithmetic = kind == TXLSSyntaxKind::skAdd || kind == TXLSSyntaxKind::skSubtract ||
                            kind == TXLSSyntaxKind::skMultiply ||
                            kind == TXLSSyntaxKind::skDivide || kind == TXLSSyntaxKind::skPower;
    if (!comparison && !arithmetic && kind != TXLSSyntaxKind::skConcat) {
        Finish(evBadItem);
        return;
    }
    const TXLSWantedKind operandKind = comparison ? TXLSWantedKind::wkAsIs
                                       : kind == TXLSSyntaxKind::skConcat
                                           ? TXLSWantedKind::wkText
                                           : TXLSWantedKind::wkNumber;
    // A binary operator takes three visits: Stage 0 pushes the left operand, Stage 1 keeps it in
    // Acc and pushes the right, and Stage 2 combines them. A failing left operand ends the frame
    // before the right one is evaluated.
    if (f.Stage == 0) {
        f.Stage = 1;
        PushItem(f.Sheet, item->Child(1), operandKind);
        return;
    }
    if (FState.RetCode != evOk) {
        Finish(FState.RetCode);
        return;
    }
    if (f.Stage == 1) {
        f.Acc = std::move(FState.RetValue);
        f.Stage = 2;
        // A comparison converts its right side to the left side's class.
        PushItem(f.Sheet, item->Child(2), comparison ? ComparisonWanted(f.Acc) : operandKind);
        return;
    }
    const TXLSValue& left = f.Acc;
    const TXLSValue& right = FState.RetValue;
    TXLSValue result;
    switch (kind) {
    case TXLSSyntaxKind::skAdd:
        result = TryAddValues(left, right, FState.Fault);
        break;
    case TXLSSyntaxKind::skSubtract:
        result = TrySubtractValues(left, right, FState.Fault);
        break;
    case TXLSSyntaxKind::skMultiply:
        result = TryMultiplyValues(left, right, FState.Fault);
        break;
    case TXLSSyntaxKind::skDivide:
        // Division reports its failures as a code, not as a math fault.
        if (const int code = DivideValues(left, right, result); code != evOk) {
            Finish(code);
            return;
        }
        break;
    case TXLSSyntaxKind::skPower:
        // Power works on plain doubles, so its result is always a Number value.
        result =
            TXLSValue::Number(TryPowerOf(NumericValue(left), NumericValue(right), FState.Fault));
        break;
    case TXLSSyntaxKind::skConcat:
        if (const int code = ConcatValues(left, right, result); code != evOk) {
            Finish(code);
            return;
        }
        break;
    default: {
        bool answer = false;
        if (const int code = TryCompareValues(kind, left, right, answer, FState.Fault);
            code != evOk) {
            Finish(code);
            return;
        }
        result = TXLSValue::Boolean(answer);
        break;
    }
    }
    FinishConverted(f, std::move(result));
}

namespace {

// First and last sheet of a reference: the given sheet, or for 3-D kinds what the extern-sheet
// table resolves the reference index to.
int ResolveSheets(const TXLSCalculator& calc, std::int32_t sheet, const TXLSRangeItem& range,
                  std::int32_t& first, std::int32_t& last) {
    // 3-D references go through the extern-sheet table; without a table they read as evNoCell. The
    // resolved range may span several sheets.
    if (range.RefKind == TXLSRefKind::rk3DCell || range.RefKind == TXLSRefKind::rk3DArea) {
        const TXLSExternSheet* table = calc.ExternSheets();
        if (table == nullptr) {
            return evNoCell;
        }
        return table->Resolve(range.ExternIndex, first, last);
    }
    first = sheet;
    last = sheet;
    return evOk;
}

} // namespace

void TXLSEvalMachine::StepReference(TXLSEvalFrame& f) {
    if (f.Stage == 0) {
        const TXLSRangeItem& range = f.Item->Range();
        std::int32_t first = 0;
        std::int32_t last = 0;
        if (const int code = ResolveSheets(FCalc, f.Sheet, range, first, last); code != evOk) {
            Finish(code);
            return;
        }
        // Only a single cell on a single sheet is read directly; every other shape becomes a walk.
        if (range.FirstRow == range.LastRow && range.FirstCol == range.LastCol && first == last) {
            TXLSValue value;
            TXLSCompiledFormula* formula = nullptr;
            const int code =
                FSource.PeekCell(first, range.FirstRow, range.FirstCol, value, formula);
            if (code != evOk) {
                Finish(code);
                return;
            }
            if (formula == nullptr) {
                // A plain value is converted to the wanted kind at once.
                FinishConverted(f, std::move(value));
                return;
            }
            f.Stage = 1;
            // Stage 1 then waits for the formula frame. The cache generation comes from the
            // source, not from the outer formula.
            PushFormula(first, *formula, FSource.Generation());
            return;
        }
        // Several cells read as one value: the sum of those holding numbers.
        f.Stage = 1;
        // Step code 4 is fnSum in TryAggregateStep. The walk starts with empty accumulator and
        // counter, and Stage 1 below takes its result the same way it takes a formula's.
        PushWalk(f.Sheet, *f.Item, TXLSStepKind::stAggregate, 4, TXLSValue(), TXLSValue());
        return;
    }
    if (FState.RetCode != evOk) {
        Finish(FState.RetCode);
        return;
    }
    // The conversion to the wanted kind happens only here, for both formula and walk results.
    FinishConverted(f, std::move(FState.RetValue));
}

int TXLSEvalMachine::ApplyStep(TXLSEvalFrame& f, const TXLSValue& x) {
    // Only aggregate steps can note a math fault; logical steps return codes alone.
    return f.Step == TXLSStepKind::stAggregate
               ? TXLSCalculator::TryAggregateStep(f.Arg, x, f.Acc, f.Counter, FState.Fault)
               : TXLSCalculator::LogicalStep(f.Arg, x, f.Acc, f.Counter);
}

// The cells of one sheet in the order a cell-by-cell walk meets them. Such a walk fails with -1 at
// the first coordinate outside the workbook: a missing sheet or an out-of-sheet first row or
// column at once; columns past the last one at the end of the first row; rows past the last one
// after every row inside the sheet.
int TXLSEvalMachine::EnterSheet(TXLSEvalFrame& f) {
    const TXLSRangeItem& range = f.Item->Range();
    if (!FSource.HasSheet(f.Sheet) || range.FirstRow < 0 || range.FirstRow > XLSMaxRow ||
        range.FirstCol < 0 || range.FirstCol > XLSMaxCol) {
        return evNoCell;
    }
    // The clamped bounds give NextCell a last cell inside the sheet. TrailingFault then makes the
    // end of this sheet a failure instead of a move to the next sheet.
    f.Row = range.FirstRow;
    f.Col = range.FirstCol;
    f.FirstCol = range.FirstCol;
    if (range.LastCol > XLSMaxCol) {
        f.LastRow = range.FirstRow;
        f.LastCol = XLSMaxCol;
        f.TrailingFault = true;
    } else {
        f.LastRow = range.LastRow > XLSMaxRow ? XLSMaxRow : range.LastRow;
        f.LastCol = range.LastCol;
        f.TrailingFault = range.LastRow > XLSMaxRow;
    }
    return evOk;
}

void TXLSEvalMachine::StepWalk(TXLSEvalFrame& f) {
    // The walk has four stages: 0 resolves the sheets, 1 enters the next sheet, 2 walks cells, and
    // 3 resumes after a formula cell. The loop below uses up plain cells within one step; only a
    // formula cell returns to Run, pushing a formula frame and coming back at Stage 3.
    const auto finish = [&](int code) {
        // The counter goes out through RetCounter and the accumulator as RetValue, whatever the
        // code, failures included.
        FState.RetCounter = std::move(f.Counter);
        Finish(code, std::move(f.Acc));
    };
    const auto advance = [&] {
        if (++f.Col > f.LastCol) {
            f.Col = f.FirstCol;
            ++f.Row;
        }
    };
    if (f.Stage == 0) {
        const TXLSRangeItem& range = f.Item->Range();
        std::int32_t first = 0;
        std::int32_t last = 0;
        if (const int code = ResolveSheets(FCalc, f.Sheet, range, first, last); code != evOk) {
            finish(code);
            return;
        }
        // Checked before EnterSheet, so a reversed range never fails for lying outside the sheet.
        if (range.LastRow < range.FirstRow || range.LastCol < range.FirstCol) {
            finish(evOk); // a reversed range visits nothing
            return;
        }
        // From here f.Sheet is the sheet being walked, no longer the formula's own sheet.
        f.Sheet = first;
        f.LastSheet = last;
        f.Stage = 1;
    } else if (f.Stage == 3) { // a formula cell has been evaluated
        if (FState.RetCode != evOk) {
            finish(FState.RetCode);
            return;
        }
        if (const int code = ApplyStep(f, FState.RetValue); code != evOk) {
            finish(code);
            return;
        }
        // With the formula cell counted, the walk moves to the next cell and re-enters the loop at
        // Stage 2.
        advance();
        f.Stage = 2;
    }
    for (;;) {
        if (f.Stage == 1) {
            if (f.Sheet > f.LastSheet) {
                finish(evOk);
                return;
            }
            if (const int code = EnterSheet(f); code != evOk) {
                finish(code);
                return;
            }
            f.Stage = 2;
        }
        // The source may move Row and Col forward to its next cell; false ends this sheet.
        if (!FSource.NextCell(f.Sheet, f.LastRow, f.FirstCol, f.LastCol, f.Row, f.Col)) {
            if (f.TrailingFault) {
                finish(evNoCell);
                return;
            }
            // Stage 1 then either enters the following sheet or, once past LastSheet, finishes
            // with evOk.
            ++f.Sheet;
            f.Stage = 1;
            continue;
        }
        TXLSValue value;
        TXLSCompiledFormula* formula = nullptr;
        if (const int code = FSource.PeekCell(f.Sheet, f.Row, f.Col, value, formula);
            code != evOk) {
            finish(code);
            return;
        }
        if (formula != nullptr) {
            f.Stage = 3;
            PushFormula(f.Sheet, *formula, FSource.Generation());
            return;
        }
        if (const int code = ApplyStep(f, value); code != evOk) {
            finish(code);
            return;
        }
        advance();
    }
}

// ---------------------------------------------------------------------------------------------
// The calculator's entry points

TXLSEvalState& TXLSCalculator::State() {
    // The state is created on first use. Its fetch source wraps FFetchCell and serves whenever no
    // cell source is set.
    if (!FState) {
        FState.reset(new TXLSEvalState());
        FState->FetchSource = std::make_unique<TFetchCellSource>(FFetchCell);
    }
    return *FState;
}

std::uint64_t TXLSCalculator::EvaluationSteps() const {
    // Steps adds up over every Run on this state; it is 0 before any state exists.
    return FState ? FState->Steps : 0;
}

void TXLSCalculator::SetNestingLimit(std::size_t limit) {
    // Creates the state if needed, so the limit holds from the first evaluation.
    State().NestingLimit = limit;
}

void TXLSCalculator::SetCellSource(std::unique_ptr<IXLSCellSource> source) {
    // Takes effect from the next entry-point call; each call uses this source if one is set, and
    // the fetch source otherwise.
    FCellSource = std::move(source);
}

namespace {

// Runs one frame pushed by `push` and hands back its code and value (the value only on success).
// An arithmetic fault answers evMathFault with the fault in `fault`, or, without `fault`, is
// raised.
template <class TPush>
int RunFrame(TXLSCalculator& calc, TXLSEvalState& state, IXLSCellSource& source, TPush push,
             TXLSValue* value, TXLSValue* counter = nullptr, TXLSMathFault* fault = nullptr) {
    // A new machine is built for each call over the shared state. base is the stack size on entry,
    // so Run steps only the frames that push adds and stops once they are gone.
    TXLSEvalMachine machine(calc, state, source);
    const std::size_t base = state.Frames.Size();
    push(machine);
    const int code = machine.Run(base);
    state.Frames.Trim();
    if (counter != nullptr) { // a walk hands back its accumulator whatever its code
        *value = std::move(state.RetValue);
        *counter = std::move(state.RetCounter);
    } else if (code == evOk && value != nullptr) {
        *value = std::move(state.RetValue);
    }
    // Cleared so that no value or counter stays in the shared state for the next call.
    state.RetValue = TXLSValue();
    state.RetCounter = TXLSValue();
    // The fault is taken out of the state, so the next call starts without one. With no fault
    // pointer it goes to RaiseMathError.
    if (code == evMathFault && state.Fault != TXLSMathFault::mfNone) {
        const TXLSMathFault met = std::exchange(state.Fault, TXLSMathFault::mfNone);
        if (fault == nullptr) {
            RaiseMathError(met);
        }
        *fault = met;
    }
    return code;
}

} // namespace

int TXLSCalculator::Evaluate(std::int32_t sheetIndex, TXLSCompiledFormula& formula,
                             std::int32_t generation, TXLSValue& value) {
    TXLSEvalState& state = State();
    IXLSCellSource& source = FCellSource ? *FCellSource : *state.FetchSource;
    return RunFrame(
        *this, state, source,
        [&](TXLSEvalMachine& m) { m.PushFormula(sheetIndex, formula, generation); }, &value);
}

int TXLSCalculator::TryEvaluate(std::int32_t sheetIndex, TXLSCompiledFormula& formula,
                                std::int32_t generation, TXLSValue& value, TXLSMathFault& fault) {
    TXLSEvalState& state = State();
    IXLSCellSource& source = FCellSource ? *FCellSource : *state.FetchSource;
    // Reset first, so fault is mfNone for every returned code except evMathFault.
    fault = TXLSMathFault::mfNone;
    return RunFrame(
        *this, state, source,
        [&](TXLSEvalMachine& m) { m.PushFormula(sheetIndex, formula, generation); }, &value,
        nullptr, &fault);
}

int TXLSCalculator::EvaluateItem(std::int32_t sheetIndex, const TXLSSyntaxItem* item,
                                 TXLSWantedKind wanted, TXLSValue& value) {
    TXLSEvalState& state = State();
    // The item's result comes back converted to `wanted`; a null item answers evBadItem from
    // StepItem.
    IXLSCellSource& source = FCellSource ? *FCellSource : *state.FetchSource;
    return RunFrame(
        *this, state, source, [&](TXLSEvalMachine& m) { m.PushItem(sheetIndex, item, wanted); },
        &value);
}

int TXLSCalculator::Convert(TXLSValue& value, TXLSWantedKind wanted) {
    // This is the same conversion the machine applies to each frame it finishes with a converted
    // value.
    return ConvertValue(value, wanted);
}

int TXLSCalculator::ReadReference(std::int32_t sheetIndex, const TXLSSyntaxItem& item,
                                  TXLSValue& value) {
    if (item.Kind() != TXLSSyntaxKind::skReference) {
        return evBadItem;
    }
    return EvaluateItem(sheetIndex, &item, TXLSWantedKind::wkAsIs, value);
}

int TXLSCalculator::ForEachCell(std::int32_t sheetIndex, const TXLSSyntaxItem& item,
                                TXLSStepKind step, std::int32_t stepCode, TXLSValue& accumulator,
                                TXLSValue& counter) {
    if (item.Kind() != TXLSSyntaxKind::skReference) {
        return evBadItem;
    }
    TXLSEvalState& state = State();
    // accumulator and counter are moved into the walk frame and always written back from it, so
    // the caller sees the running values even when the walk fails part way.
    IXLSCellSource& source = FCellSource ? *FCellSource : *state.FetchSource;
    return RunFrame(
        *this, state, source,
        [&](TXLSEvalMachine& m) {
            m.PushWalk(sheetIndex, item, step, stepCode, std::move(accumulator),
                       std::move(counter));
        },
        &accumulator, &counter);
}

int TXLSCalculator::CallFunction(std::int32_t sheetIndex, const TXLSSyntaxItem& item,
                                 TXLSWantedKind wanted, TXLSValue& value) {
    if (item.Kind() != TXLSSyntaxKind::skFunction) {
        return evBadItem;
    }
    return EvaluateItem(sheetIndex, &item, wanted, value);
}

} // namespace xls
