// Formula results over the shared corpus: xlsdump's value of every formula cell it computes is
// compared with the result the writing spreadsheet cached in the file, as the peer readers report
// it. Every disagreement must be one of the difference kinds (formula_differences.h), each caused
// by a rule of our evaluator (or reader) that differs from the writer's semantics; anything else
// fails.
#include "tests/support/dumpfile.h"
#include "tests/support/testpaths.h"
#include "tests/support/toolrun.h"
#include "tests/tools/formula_differences.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lumatick::test;
using namespace xls;

// The oracle dumps of a corpus file that show the file opened, xlrd's first.
std::vector<TDump> PeerDumps(const std::string& name) {
    std::vector<TDump> peers;
    for (const char* oracle : {"xlrd", "sheetjs"}) {
        const fs::path p = CorpusDir() / "expected" / (name + "." + oracle + ".tsv");
        if (fs::exists(p)) {
            TDump d = ParseDump(ReadFileBytes(p));
            if (d.Opened()) {
                peers.push_back(std::move(d));
            }
        }
    }
    return peers;
}

// What xlsdump computed for the formula cells of the whole corpus, held against the peers'
// cached results.
struct TSurvey {
    std::vector<std::string> Faults;        // what stopped a file from being surveyed
    int Computed = 0;                       // xlsdump printed a value
    int Agreed = 0;                         // ... equal to the peer's cached result
    int NoPeer = 0;                         // ... no peer read the file
    int NotCompiled = 0;                    // a peer's formula cell we hold no formula for
    std::map<std::string, int> NotComputed; // fail / fault, by code or message
    std::map<std::string, int> Disagreed;   // by difference kind
    std::vector<std::string> Unexplained;   // one line per disagreement no kind explains
};

// One file into the survey; false (with a fault recorded) when it could not be surveyed.
bool SurveyFile(const fs::path& path, TSurvey& survey, FILE* details) {
    const std::string name = path.filename().string();
    const TToolRun run = RunTool(XLSDUMP_PATH, {path.string()});
    if (run.ExitCode != 0) {
        survey.Faults.push_back(name + ": xlsdump exit " + std::to_string(run.ExitCode) + " " +
                                run.Err);
        return false;
    }
    const TDump ours = ParseDump(run.Out);

    // The first peer that read the file is the judge; where both read it, they report the same
    // cached results (PeersReportTheSameCachedResults).
    const std::vector<TDump> peers = PeerDumps(name);
    const TDump* peer = peers.empty() ? nullptr : &peers.front();

    // The workbook itself, opened when a disagreement needs its formulas.
    TXLSRef<TXLSWorkbook> book;
    TFileData file{name, nullptr, &ours, peer, nullptr};

    for (std::size_t s = 0; s < ours.Sheets.size(); ++s) {
        const int sheet = static_cast<int>(s) + 1;
        for (const auto& [key, cell] : ours.Sheets[s].Cells) {
            if (!cell.Formula) {
                continue;
            }
            const std::string where =
                name + " sheet " + std::to_string(sheet) + " " + A1Name(key.first, key.second);
            if (cell.Kind == "fail" || cell.Kind == "fault") {
                ++survey.NotComputed[cell.Kind + " " +
                                     (cell.Kind == "fail" ? cell.Raw : WideToUtf8(cell.Text))];
                continue;
            }
            ++survey.Computed;
            if (!peer) {
                ++survey.NoPeer;
                continue;
            }
            const TDumpCell* theirs = peer->Find(sheet, key.first, key.second);
            if (theirs == nullptr) {
                survey.Faults.push_back(where + ": the peer has no cell there");
                return false;
            }
            if (CellsEqual(cell, *theirs)) {
                ++survey.Agreed;
                continue;
            }
            if (!book) {
                book = TXLSWorkbook::Create();
                if (book->Open(path.string()) != xrOk) {
                    survey.Faults.push_back(name + ": the library does not open it");
                    return false;
                }
                file.Book = book.Get();
            }
            IXLSWorksheet* ws = book->Sheets()->SheetAt(sheet);
            TXLSCellRef* ref = ws->CellHeap().FindCell(key.first, key.second);
            const TXLSCompiledFormula* formula =
                ref != nullptr ? ws->CellHeap().Formula(*ref) : nullptr;
            if (formula == nullptr) {
                survey.Faults.push_back(where + ": the workbook holds no formula there");
                return false;
            }
            TCase c;
            c.File = &file;
            c.Sheet = sheet;
            c.Row = key.first;
            c.Col = key.second;
            c.Ours = &cell;
            c.Peer = theirs;
            c.Formula = formula;
            const TDifferenceKind* kind = FindDifferenceKind(c);
            if (details != nullptr) {
                std::fprintf(details, "%s\t%d\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), sheet,
                             A1Name(key.first, key.second).c_str(),
                             kind != nullptr ? kind->Name : "UNEXPLAINED", Show(&cell).c_str(),
                             Show(theirs).c_str(), FormulaText(c.Root()).c_str());
            }
            if (kind != nullptr) {
                ++survey.Disagreed[kind->Name];
                continue;
            }
            survey.Unexplained.push_back(where + " = " + FormulaText(c.Root()) + ": ours " +
                                         Show(&cell) + ", peer " + Show(theirs));
        }
        // Formula cells of the peer that hold no formula with us.
        if (peer && s < peer->Sheets.size()) {
            for (const auto& [key, cell] : peer->Sheets[s].Cells) {
                const TDumpCell* mine = ours.Find(sheet, key.first, key.second);
                if (cell.Formula && (mine == nullptr || !mine->Formula)) {
                    ++survey.NotCompiled;
                }
            }
        }
    }
    return true;
}

// The survey of every corpus file, made once per test process.
// LUMATICK_FORMULA_DETAILS=FILE lists every disagreement with its kind (one TSV line each).
const TSurvey& Survey() {
    static const TSurvey survey = [] {
        TSurvey s;
        const char* detailsPath = std::getenv("LUMATICK_FORMULA_DETAILS");
        const std::unique_ptr<FILE, int (*)(FILE*)> details(
            detailsPath != nullptr ? std::fopen(detailsPath, "w") : nullptr, &std::fclose);
        for (const fs::path& path : CorpusFiles()) {
            (void)SurveyFile(path, s, details.get());
        }
        return s;
    }();
    return survey;
}

// Every file the survey could not take is a failure of its own.
void ExpectEveryFileSurveyed(const TSurvey& survey) {
    for (const std::string& fault : survey.Faults) {
        ADD_FAILURE() << fault;
    }
}

// The peers are the judges, so they must agree with each other: where both read a file, every
// formula cell of the first has the same cached result in the second.
TEST(XlsdumpFormulaTest, PeersReportTheSameCachedResults) {
    int compared = 0;
    for (const fs::path& path : CorpusFiles()) {
        const std::string name = path.filename().string();
        const std::vector<TDump> peers = PeerDumps(name);
        if (peers.size() != 2) {
            continue;
        }
        for (std::size_t s = 0; s < peers[0].Sheets.size(); ++s) {
            for (const auto& [key, cell] : peers[0].Sheets[s].Cells) {
                if (!cell.Formula) {
                    continue;
                }
                ++compared;
                const TDumpCell* other =
                    peers[1].Find(static_cast<int>(s) + 1, key.first, key.second);
                EXPECT_TRUE(other != nullptr && CellsEqual(cell, *other))
                    << name << " sheet " << s + 1 << " " << A1Name(key.first, key.second) << ": "
                    << Show(&cell) << " against " << Show(other);
            }
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(XlsdumpFormulaTest, EveryDisagreementIsAListedDifference) {
    const TSurvey& survey = Survey();
    ExpectEveryFileSurveyed(survey);
    for (const std::string& line : survey.Unexplained) {
        ADD_FAILURE() << "unexplained: " << line;
    }

    const auto unexplained = static_cast<int>(survey.Unexplained.size());
    std::printf("formula cells computed: %d (agreed %d, disagreed %d, unexplained %d, no peer "
                "value %d)\n",
                survey.Computed, survey.Agreed,
                survey.Computed - survey.Agreed - survey.NoPeer - unexplained, unexplained,
                survey.NoPeer);
    for (const TDifferenceKind& k : DifferenceKinds()) {
        const auto it = survey.Disagreed.find(k.Name);
        std::printf("  disagreed %6d  %s\n", it == survey.Disagreed.end() ? 0 : it->second, k.Name);
    }
    int notComputed = 0;
    for (const auto& [what, n] : survey.NotComputed) {
        notComputed += n;
    }
    std::printf("formula cells not computed: %d\n", notComputed);
    for (const auto& [what, n] : survey.NotComputed) {
        std::printf("  %6d  %s\n", n, what.c_str());
    }
    std::printf("peer formula cells holding no compiled formula with us (shared and array "
                "formulas, refused tokens): %d\n",
                survey.NotCompiled);
}

// The differences are the exception: most computed results equal the writer's.
TEST(XlsdumpFormulaTest, MostResultsEqualTheWritersCachedValues) {
    const TSurvey& survey = Survey();
    ExpectEveryFileSurveyed(survey);
    EXPECT_GT(survey.Agreed, survey.Computed / 2);
}

// Every listed kind still occurs: a kind that no cell shows any more is stale.
TEST(XlsdumpFormulaTest, EveryListedDifferenceStillOccurs) {
    const TSurvey& survey = Survey();
    ExpectEveryFileSurveyed(survey);
    for (const TDifferenceKind& k : DifferenceKinds()) {
        const auto it = survey.Disagreed.find(k.Name);
        EXPECT_TRUE(it != survey.Disagreed.end() && it->second > 0)
            << "no disagreement of kind " << k.Name;
    }
}

} // namespace
