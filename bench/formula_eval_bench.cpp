// Formula evaluation throughput: opens each workbook once, then evaluates every formula cell
// through the workbook, as reading the cells' values does. Each pass starts with cold caches (the
// recalculation generation is advanced before it) and is run several times; the fastest run is
// reported. Passes:
//   rows     every formula cell in sheet, row, column order: each chain is met at its start, so a
//            read recurses one step and finds the rest cached;
//   ends     the same cells from the last sheet's last row backwards: the first reads reach the
//            end of the chains (the summary sheet reads the last row of a 20,000-cell chain) and
//            evaluate the whole chain below them in one read;
//   cached   the row order again without advancing the generation: every read hits the cache.
// The shared formulas of big-formulas.xls (its 20,000-cell chain among them) are not compiled, so
// a built chain follows: 65,535 cells A(r) = A(r+1) + 1 above a number in A65536, where the row
// order's first read recurses through the whole chain and the reverse order takes one step per
// read.
//
//     formula_eval_bench [--runs N] [file.xls ...]   (default: big-formulas.xls and messages.xls)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TFormulaCell {
    int Sheet; // 1-based position
    xls::TXLSCompiledFormula* Formula;
};

struct TPassResult {
    double Ms = 0;
    std::size_t Ok = 0;
    std::size_t Failed = 0;
    std::size_t Faults = 0;
};

TPassResult EvaluateAll(xls::TXLSWorkbook& book, const std::vector<TFormulaCell>& cells) {
    TPassResult r;
    const Clock::time_point start = Clock::now();
    for (const TFormulaCell& cell : cells) {
        xls::TXLSValue value;
        // The non-raising entry: a raised fault would cost more than the evaluation it ends.
        xls::TXLSMathFault fault = xls::TXLSMathFault::mfNone;
        const int code = book.TryEvaluateFormula(cell.Sheet, *cell.Formula, value, fault);
        if (code == xls::evOk) {
            ++r.Ok;
        } else if (code == xls::evMathFault) {
            ++r.Faults;
        } else {
            ++r.Failed;
        }
    }
    r.Ms = MillisecondsSince(start);
    return r;
}

// The fastest of `runs` runs; `cold` advances the generation first so that nothing is cached.
TPassResult BestOf(int runs, bool cold, xls::TXLSWorkbook& book,
                   const std::vector<TFormulaCell>& cells) {
    TPassResult best;
    for (int i = 0; i < runs; ++i) {
        if (cold) {
            book.AdvanceGeneration();
        }
        const TPassResult r = EvaluateAll(book, cells);
        if (i == 0 || r.Ms < best.Ms) {
            best = r;
        }
    }
    return best;
}

void Report(const char* pass, const TPassResult& r) {
    const std::size_t total = r.Ok + r.Failed + r.Faults;
    const double perSecond = r.Ms > 0 ? static_cast<double>(total) / (r.Ms / 1000.0) : 0;
    std::printf("  %-7s %10.3f ms  %12.0f formula cells/s  (ok %zu, failed %zu, faults %zu)\n",
                pass, r.Ms, perSecond, r.Ok, r.Failed, r.Faults);
}

void RunPasses(const char* label, double openMs, xls::TXLSWorkbook& book, int runs) {
    std::vector<TFormulaCell> cells;
    xls::TXLSRef<xls::IXLSWorkSheets> sheets = book.Sheets();
    for (int position = 1; position <= sheets->Count(); ++position) {
        xls::IXLSWorksheet* sheet = sheets->SheetAt(position);
        if (sheet == nullptr) {
            continue;
        }
        xls::TXLSCellHeap& heap = sheet->CellHeap();
        heap.ForEachCell([&](xls::TXLSCellRef& cell) {
            if (cell.Kind() == xls::TXLSCellKind::ckFormula) {
                if (xls::TXLSCompiledFormula* formula = heap.Formula(cell)) {
                    cells.push_back({position, formula});
                }
            }
        });
    }
    std::vector<TFormulaCell> reversed(cells.rbegin(), cells.rend());

    std::printf("%s: open %.3f ms, %zu formula cells, best of %d runs\n", label, openMs,
                cells.size(), runs);
    Report("rows", BestOf(runs, true, book, cells));
    Report("ends", BestOf(runs, true, book, reversed));
    Report("cached", BestOf(runs, false, book, cells));
}

int RunFile(const std::filesystem::path& file, int runs) {
    const Clock::time_point openStart = Clock::now();
    xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    const int opened = book->Open(file.string());
    const double openMs = MillisecondsSince(openStart);
    if (opened != xls::xrOk) {
        std::printf("%s: Open gave %d\n", file.filename().string().c_str(), opened);
        return 1;
    }
    RunPasses(file.filename().string().c_str(), openMs, *book, runs);
    return 0;
}

// A(r) = A(r+1) + 1 for r = 1 .. 65535, and the number 1 in A65536.
void RunBuiltChain(int runs) {
    constexpr int rows = 65536;
    constexpr std::int32_t refValue = 0x44; // a single-cell reference token, value class
    const Clock::time_point buildStart = Clock::now();
    xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    xls::IXLSWorksheet* sheet = book->WorkSheets().Add();
    for (int r = 0; r + 1 < rows; ++r) {
        auto formula = std::make_unique<xls::TXLSCompiledFormula>();
        xls::TXLSRangeItem below;
        below.FirstRow = below.LastRow = r + 1;
        const std::int32_t operands[] = {formula->Tree.AddReference(refValue, below),
                                         formula->Tree.AddNumber(1)};
        formula->Tree.SetRoot(formula->Tree.AddNode(xls::TXLSSyntaxKind::skAdd, operands));
        sheet->SetCellFormula(r, 0, std::move(formula));
    }
    sheet->StoreNumber(rows - 1, 0, 1, 0);
    RunPasses("built chain of 65,535 formula cells", MillisecondsSince(buildStart), *book, runs);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.empty()) {
        const std::filesystem::path bench = std::filesystem::path(LUMATICK_BENCH_DIR);
        files = {bench / "big-formulas.xls", bench / "messages.xls"};
    }
    int failures = 0;
    for (const auto& f : files) {
        failures += RunFile(f, runs);
    }
    RunBuiltChain(runs);
    return failures == 0 ? 0 : 1;
}
