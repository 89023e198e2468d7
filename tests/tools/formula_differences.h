// Why a formula result of ours may differ from the one the writing spreadsheet cached in the file.
// Each difference kind is a rule of our evaluator (or reader) that differs from the writer's
// semantics, recognised by a checkable property of the cell, its formula or its inputs.
#pragma once

#include "tests/support/dumpfile.h"
#include "xls/formula/formula.h"
#include "xls/model/workbook.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumatick::test {

// One corpus file: the workbook (opened when a disagreement needs its formulas) and the two dumps.
struct TFileData {
    std::string Name;
    xls::TXLSWorkbook* Book = nullptr;
    const TDump* Ours = nullptr;
    const TDump* Peer = nullptr;
    mutable std::unique_ptr<xls::TXLSCalculator>
        OverPeer; // reads every cell from the peer's values
};

// One disagreeing formula cell and what the difference kinds may ask about it.
struct TCase {
    const TFileData* File = nullptr;
    int Sheet = 0; // 1-based position
    int Row = 0;
    int Col = 0;
    const TDumpCell* Ours = nullptr;
    const TDumpCell* Peer = nullptr;
    const xls::TXLSCompiledFormula* Formula = nullptr;

    const xls::TXLSSyntaxItem* Root() const { return Formula->Root(); }

    // A sub-expression evaluated by the workbook's own calculator; nullopt on a failure code or
    // a fault.
    std::optional<xls::TXLSValue>
    Evaluate(const xls::TXLSSyntaxItem* item,
             xls::TXLSWantedKind wanted = xls::TXLSWantedKind::wkAsIs) const;

    // The formula evaluated again, every cell it reads taken from the peer's values (a blank
    // cell is Null; an error cell fails the read with its error code). True when this gives the
    // peer's result, or the failure its error value stands for.
    bool AgreesOverPeerValues() const;

    // The cells of the formula's references whose values differ between our dump and the peer's.
    struct TInput {
        int Sheet, Row, Col;
        const TDumpCell* Ours;
        const TDumpCell* Peer;
    };
    const std::vector<TInput>& DifferingInputs() const;

private:
    bool ReEvaluate() const;
    mutable std::optional<std::vector<TInput>> FInputs;
    mutable bool FReEvaluated = false;
    mutable bool FReAgrees = false;
};

struct TDifferenceKind {
    const char* Name;
    const char* Rule;
    bool (*Matches)(const TCase&);
};

// Every difference kind, in the order they are tried.
std::span<const TDifferenceKind> DifferenceKinds();
// The first kind whose matcher holds for the cell; nullptr for an unexplained difference.
const TDifferenceKind* FindDifferenceKind(const TCase& c);

// Compact text of a formula, for failure messages.
std::string FormulaText(const xls::TXLSSyntaxItem* item);

} // namespace lumatick::test
