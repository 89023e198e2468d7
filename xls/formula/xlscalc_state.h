// The evaluator's work stack, shared by xlscalc.cpp (operators, references, formulas) and
// xlscalc_functions.cpp (worksheet functions). Private to the formula folder.
//
// How depth is made safe: evaluation never recurses on the machine stack. Every pending
// evaluation (a formula, a syntax item, a reference walk) is a frame on a heap-allocated stack;
// the loop in Run works on the top frame, which either finishes (its code and value go to the
// return registers and the frame is popped) or pushes a child and resumes when the child has
// finished. Formula cells met through references push their formula's frame on the same stack,
// so a chain of 65,536 formula cells or a token array nesting 20,000 operators costs heap memory
// only. The one bound is on nested formula evaluations: beyond MaxNestedFormulas the evaluation
// fails with the "Stack overflow" fault, releasing every formula on the way.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xls/base/values.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"

namespace xls {

enum class TXLSFrameKind : std::uint8_t {
    fkFormula, // Evaluate of a compiled formula (Busy set while Stage is 1)
    fkItem,    // EvaluateItem of one syntax item
    fkWalk,    // ForEachCell over a reference node
};

// The plain fields of a frame, reset as a whole when the frame is pushed.
struct TXLSEvalFrameFields {
    TXLSFrameKind Kind = TXLSFrameKind::fkItem;
    TXLSWantedKind Wanted = TXLSWantedKind::wkAsIs;
    TXLSStepKind Step = TXLSStepKind::stAggregate; // walk
    bool TrailingFault = false;                    // walk: -1 once the sheet's cells are done
    std::int32_t Stage = 0;
    std::int32_t Sheet = 0; // the sheet the item belongs to; walk: the current sheet
    const TXLSSyntaxItem* Item = nullptr;
    TXLSCompiledFormula* Formula = nullptr; // formula frames
    std::int32_t Generation = 0;            // formula frames
    std::int32_t Arg = 0;                   // functions: next argument; walk: step code
    // Walk: last sheet, current cell, and the part of the current sheet to visit.
    std::int32_t LastSheet = 0;
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    std::int32_t LastRow = 0;
    std::int32_t FirstCol = 0;
    std::int32_t LastCol = 0;
};

struct TXLSEvalFrame : TXLSEvalFrameFields {
    TXLSValue Acc;     // left operand, first MOD operand, or accumulator
    TXLSValue Counter; // AVERAGE's counter
};

// Well beyond the one million nested evaluations a workbook may need (a chain of formula cells
// down every row of 15 sheets).
inline constexpr std::size_t MaxNestedFormulas = 1u << 20;

// The work stack: frames in chunks that never move, so a reference to a frame stays valid while
// children are pushed above it (a FetchCell callback may even run a nested evaluation on the same
// stack). The first chunks are small and double up to a fixed size: most formulas need a handful
// of frames, and a process that evaluates a few of them should not clear tens of kilobytes for
// frames it never uses. Chunks are kept for the next evaluation; Trim gives back all but the
// first few once the stack is empty, so one deep chain does not hold its memory for ever.
class TXLSFrameStack {
public:
    TXLSEvalFrame& Push() {
        if (FSize == FCapacity) {
            const std::size_t size = ChunkSize(FChunks.size());
            FChunks.push_back(std::make_unique<TXLSEvalFrame[]>(size));
            FCapacity += size;
        }
        TXLSEvalFrame& f = At(FSize++);
        // The values are Null already: a new frame starts so, and Pop leaves them so.
        static_cast<TXLSEvalFrameFields&>(f) = TXLSEvalFrameFields();
        return f;
    }
    void Pop() {
        TXLSEvalFrame& f = At(--FSize);
        // Texts held by a finished frame are released at once.
        if (!f.Acc.IsNull()) {
            f.Acc = TXLSValue();
        }
        if (!f.Counter.IsNull()) {
            f.Counter = TXLSValue();
        }
    }
    TXLSEvalFrame& Back() { return At(FSize - 1); }
    std::size_t Size() const { return FSize; }
    void Trim() {
        if (FSize == 0 && FChunks.size() > KeptChunks) {
            FChunks.resize(KeptChunks);
            FChunks.shrink_to_fit();
            FCapacity = 0;
            for (std::size_t chunk = 0; chunk < KeptChunks; ++chunk) {
                FCapacity += ChunkSize(chunk);
            }
        }
    }

private:
    // Chunk k holds 16 << k frames up to 256 (chunks 0..4: 16, 32, 64, 128, 256), then 256.
    static constexpr std::size_t FirstBits = 4;
    static constexpr std::size_t FullBits = 8;
    static constexpr std::size_t GrowingChunks = FullBits - FirstBits; // 4
    static constexpr std::size_t GrowingFrames = (std::size_t{1} << FullBits) - (1u << FirstBits);
    static constexpr std::size_t KeptChunks = 7; // 16 + 32 + 64 + 128 + 3 * 256 frames
    static constexpr std::size_t ChunkSize(std::size_t chunk) {
        return std::size_t{1} << (chunk < GrowingChunks ? FirstBits + chunk : FullBits);
    }
    TXLSEvalFrame& At(std::size_t i) {
        if (i < GrowingFrames) {
            // Chunk k starts at 16 * (2^k - 1): with n = i / 16 + 1 (never 0), k is the index of
            // n's highest bit and the chunk starts at 16 * (that bit - 1).
            const std::size_t n = (i >> FirstBits) + 1;
            const auto k = static_cast<std::size_t>(std::bit_width(n)) - 1;
            return FChunks[k][i - ((std::bit_floor(n) - 1) << FirstBits)];
        }
        const std::size_t rest = i - GrowingFrames;
        return FChunks[GrowingChunks + (rest >> FullBits)][rest & ((1u << FullBits) - 1)];
    }

    std::vector<std::unique_ptr<TXLSEvalFrame[]>> FChunks;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0; // frames in FChunks
};

struct TXLSEvalState {
    TXLSFrameStack Frames;
    std::size_t NestedFormulas = 0;
    std::size_t NestingLimit = MaxNestedFormulas;
    // The first arithmetic fault of the running evaluation (sticky; see NoteMathFault). Run checks
    // it after every step and abandons the evaluation when it is set.
    TXLSMathFault Fault = TXLSMathFault::mfNone;
    // Steps of the machine since the calculator was made: the measure of evaluation work.
    std::uint64_t Steps = 0;
    // Return registers: what the frame popped last answered.
    int RetCode = 1;
    TXLSValue RetValue;
    TXLSValue RetCounter;
    TXLSCalculator::TClock Clock;
    // Stands in for a missing cell source: every cell is read through FetchCell.
    std::unique_ptr<IXLSCellSource> FetchSource;
};

// The loop over the work stack and the handlers of each frame kind.
class TXLSEvalMachine {
public:
    TXLSEvalMachine(TXLSCalculator& calc, TXLSEvalState& state, IXLSCellSource& source)
        : FCalc(calc), FState(state), FSource(source) {}

    void PushItem(std::int32_t sheet, const TXLSSyntaxItem* item, TXLSWantedKind wanted);
    void PushFormula(std::int32_t sheet, TXLSCompiledFormula& formula, std::int32_t generation);
    void PushWalk(std::int32_t sheet, const TXLSSyntaxItem& item, TXLSStepKind step,
                  std::int32_t stepCode, TXLSValue accumulator, TXLSValue counter);
    // Works until the stack is back at `base` frames; answers the last frame's code. An
    // arithmetic fault (State.Fault set) releases the frames above `base` (formulas: Busy clear,
    // cache invalid) and answers evMathFault, the fault staying in State.Fault; an exception (from
    // a cell source) releases them too and is rethrown.
    int Run(std::size_t base);

private:
    void StepItem(TXLSEvalFrame& f);
    void StepReference(TXLSEvalFrame& f);
    void StepFormula(TXLSEvalFrame& f);
    void StepWalk(TXLSEvalFrame& f);
    void StepFunction(TXLSEvalFrame& f); // xlscalc_functions.cpp
    // Sets up the walk's visit of its current sheet; a code other than 1 ends the walk.
    int EnterSheet(TXLSEvalFrame& f);
    int ApplyStep(TXLSEvalFrame& f, const TXLSValue& x);
    void Finish(int code);
    void Finish(int code, TXLSValue value);
    // Converts to the frame's wanted kind; the conversion's code is the frame's code.
    void FinishConverted(const TXLSEvalFrame& f, TXLSValue value);
    // Clears a formula frame's busy mark; the formula remembers `remembered` for the frame's
    // generation, or nothing when it is mfNone.
    void ReleaseFrame(TXLSEvalFrame& f, TXLSMathFault remembered);
    TXLSMathFault RememberedFault() const;

    TXLSCalculator& FCalc;
    TXLSEvalState& FState;
    IXLSCellSource& FSource;
};

} // namespace xls
