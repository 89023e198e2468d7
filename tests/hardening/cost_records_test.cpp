// Bounded cost of records whose reach is far larger than their bytes: multi-cell records across
// whole rows, column and row descriptions over the whole sheet, 3-D and whole-column references
// read by thousands of formulas, parentheses as deep as a record holds, shared strings cut into
// thousands of CONTINUE pieces, tens of thousands of formats and fonts, selections, hyperlinks and
// page breaks over the whole sheet, and compound files whose chains are as long as the file. Each
// is sized so that a reader or evaluator that spent time or memory per spanned cell, or went
// quadratic in the records, would break the budget of its file (64 MB + 32 bytes a byte, 2 s +
// 0.5 s a MB). Each file is opened and read whole in a watched child process.
#include "fuzz/support/walk.h"
#include "tests/hardening/formula_records.h"
#include "tests/hardening/read_cost.h"
#include "tests/support/biffbuilder.h"
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace xls {
namespace {

using lumatick::test::MakeCompoundFile;
using lumatick::test::MakeWorkbookStream;
using lumatick::test::TBiffBuilder;
using lumatick::test::TBytes;

using namespace lumatick::test::formula_records;

// More BIFF8 tokens.
std::string TArea(int row1, int row2, int col1, int col2) { // absolute, as a reference
    return TBytes()
        .U8(0x25)
        .U16(static_cast<unsigned>(row1))
        .U16(static_cast<unsigned>(row2))
        .U16(static_cast<unsigned>(col1))
        .U16(static_cast<unsigned>(col2))
        .Data();
}
std::string TArea3d(int sheetEntry, int row1, int row2, int col1, int col2) {
    return TBytes()
        .U8(0x3B)
        .U16(static_cast<unsigned>(sheetEntry))
        .U16(static_cast<unsigned>(row1))
        .U16(static_cast<unsigned>(row2))
        .U16(static_cast<unsigned>(col1))
        .U16(static_cast<unsigned>(col2))
        .Data();
}
const std::string Add = "\x03";
const std::string Paren = "\x15";

// An EXTERNSHEET record of (first, last) sheet pairs, all in this workbook.
std::string ExternSheet(const std::vector<std::pair<int, int>>& entries) {
    TBytes body;
    body.U16(static_cast<unsigned>(entries.size()));
    for (const auto& [first, last] : entries) {
        body.U16(0).U16(static_cast<unsigned>(first)).U16(static_cast<unsigned>(last));
    }
    return TBiffBuilder().Record(0x0017, body).Stream();
}

std::vector<std::string> SheetNames(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        names.push_back("S" + std::to_string(i));
    }
    return names;
}

TXLSValue ValueAt(TXLSWorkbook& book, int sheet, int row, int col) {
    return book.WorkSheets().SheetAt(sheet)->Cells()->Item(row, col)->Value();
}

// "" when the cell (1-based, as Item counts) holds the number `expected`.
std::string ExpectNumber(TXLSWorkbook& book, int sheet, int row, int col, double expected) {
    const TXLSValue v = ValueAt(book, sheet, row, col);
    const bool number = v.Kind() == TXLSValueKind::vkNumber || v.Kind() == TXLSValueKind::vkInteger;
    const double got = v.Kind() == TXLSValueKind::vkInteger ? v.AsInteger()
                       : number                             ? v.AsNumber()
                                                            : 0;
    if (!number || got != expected) {
        return "cell (" + std::to_string(row) + "," + std::to_string(col) + ") of sheet " +
               std::to_string(sheet) + " is not " + std::to_string(expected);
    }
    return "";
}

// ---- Cells and rows -----------------------------------------------------------------------------

constexpr int WideRows = 8192;

// MULBLANK records over all 256 columns of 8,192 rows (2 million blank cells, 2 bytes each in the
// file), then 4,096 more over row 1 again, and one whose last-column field claims far more.
std::string WideMulBlank() {
    TBiffBuilder s;
    auto run = [&](int row) {
        TBytes body;
        body.U16(static_cast<unsigned>(row)).U16(0);
        for (int col = 0; col < 256; ++col) {
            body.U16(15);
        }
        body.U16(255);
        s.Record(0x00BE, body);
    };
    for (int row = 0; row < WideRows; ++row) {
        run(row);
    }
    for (int i = 0; i < 4096; ++i) {
        run(0);
    }
    s.Record(0x00BE, TBytes().U16(1).U16(200).U16(15).U16(15).U16(0xFFFF));
    s.Number(WideRows, 0, 15, 7.0);
    return MakeWorkbookStream(0x0600, {"Blanks"}, {s.Stream()});
}

// MULRK records over all 256 columns of 4,096 rows: a million numbers, 6 bytes each in the file.
std::string WideMulRk() {
    TBiffBuilder s;
    for (int row = 0; row < WideRows / 2; ++row) {
        TBytes body;
        body.U16(static_cast<unsigned>(row)).U16(0);
        for (int col = 0; col < 256; ++col) {
            body.U16(15).U32(static_cast<std::uint32_t>(col) << 2 | 2u); // the integer col
        }
        body.U16(255);
        s.Record(0x00BD, body);
    }
    return MakeWorkbookStream(0x0600, {"Numbers"}, {s.Stream()});
}

// COLINFO over all 256 columns (and past them) 200,000 times, then ROW records for all 65,536
// rows four times over, each with its own height and format.
std::string WholeColumnsAndRows() {
    TBiffBuilder s;
    for (int i = 0; i < 200000; ++i) {
        s.Record(0x007D, TBytes()
                             .U16(0)
                             .U16(i % 2 == 0 ? 255 : 0xFFFF)
                             .U16(static_cast<unsigned>(2000 + i % 1000))
                             .U16(15)
                             .U16(static_cast<unsigned>(i % 2))
                             .U16(0));
    }
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = 0; row < 65536; ++row) {
            s.Record(0x0208, TBytes()
                                 .U16(static_cast<unsigned>(row))
                                 .U16(0)
                                 .U16(256)
                                 .U16(static_cast<unsigned>(300 + pass))
                                 .U16(0)
                                 .U16(0)
                                 .U32(0x80u | 0x100u | (15u << 16)));
        }
    }
    s.Number(65535, 255, 15, 3.0);
    return MakeWorkbookStream(0x0600, {"Outline"}, {s.Stream()});
}

// ---- References ---------------------------------------------------------------------------------

constexpr int ThreeDFormulas = 4000;

// 255 sheets: the first 254 hold B1 = position and C100 = 0.5; the last holds 4,000 formulas,
// each a SUM over the whole of sheets 1..254 through one 3-D reference.
std::string ThreeDFromManyFormulas() {
    std::vector<std::string> sheets;
    for (int i = 1; i <= 254; ++i) {
        sheets.push_back(TBiffBuilder().Number(0, 1, 15, i).Number(99, 2, 15, 0.5).Stream());
    }
    TBiffBuilder last;
    const std::string whole = TArea3d(0, 0, 0xFFFF, 0, 0xFF);
    for (int f = 0; f < ThreeDFormulas; ++f) {
        last.Record(0x0006, FormulaBody(f % 4000, f / 4000, whole + TSum(1)));
    }
    sheets.push_back(last.Stream());
    return MakeWorkbookStream(0x0600, SheetNames(255), sheets, ExternSheet({{0, 253}}));
}

constexpr int ColumnSheets = 100;
constexpr int ColumnFormulasPerSheet = 200;

// 100 sheets whose A1..A100 hold 1..100 and whose B1 = SUM(A:A); a 101st with 200 formulas a
// sheet, SUM(Sk!A:A) for every k: 20,000 sums over whole columns, each covering 65,536 rows.
std::string WholeColumnSums() {
    std::vector<std::string> sheets;
    std::vector<std::pair<int, int>> entries;
    for (int k = 0; k < ColumnSheets; ++k) {
        TBiffBuilder s;
        for (int row = 0; row < 100; ++row) {
            s.Number(row, 0, 15, row + 1);
        }
        s.Record(0x0006, FormulaBody(0, 1, TArea(0, 0xFFFF, 0, 0) + TSum(1)));
        sheets.push_back(s.Stream());
        entries.emplace_back(k, k);
    }
    TBiffBuilder summary;
    for (int k = 0; k < ColumnSheets; ++k) {
        for (int row = 0; row < ColumnFormulasPerSheet; ++row) {
            summary.Record(0x0006, FormulaBody(row, k, TArea3d(k, 0, 0xFFFF, 0, 0) + TSum(1)));
        }
    }
    sheets.push_back(summary.Stream());
    return MakeWorkbookStream(0x0600, SheetNames(ColumnSheets + 1), sheets, ExternSheet(entries));
}

constexpr int ParenFormulas = 300;

// Formulas as deep in parentheses as a record holds: 1 inside 8,000 of them, and 1 with 1,600
// additions each wrapped, ((1+1)+1)+..., 300 of each.
std::string DeepParentheses() {
    TBiffBuilder s;
    const std::string bare = TInt(1) + std::string(8000, Paren[0]);
    const std::string sums = TInt(1) + TRepeat(TInt(1) + Add + Paren, 1600);
    for (int row = 0; row < ParenFormulas; ++row) {
        s.Record(0x0006, FormulaBody(row, 0, bare));
        s.Record(0x0006, FormulaBody(row, 1, sums));
    }
    return MakeWorkbookStream(0x0600, {"Parens"}, {s.Stream()});
}

// 600 formulas, each 1 under 8,000 negations (1 when the count is even).
std::string DeepNegations() {
    TBiffBuilder s;
    const std::string negations = TInt(1) + std::string(8000, '\x13');
    for (int row = 0; row < 2 * ParenFormulas; ++row) {
        s.Record(0x0006, FormulaBody(row, 0, negations));
    }
    return MakeWorkbookStream(0x0600, {"Negations"}, {s.Stream()});
}

// ---- Strings and formats ------------------------------------------------------------------------

constexpr int LongString = 65535;
constexpr int SplitStrings = 20000;

// The characters of split string k: its number, then dots (64 are taken).
std::string SplitText(int k) {
    return "s" + std::to_string(k) + std::string(64, '.');
}

// One shared string of 65,535 characters with every character after the first in a CONTINUE
// record of its own (each starting with its flags byte), then 20,000 strings of 64 characters
// each cut into 16 pieces. Cells read the long string, the first and the last of the others.
std::string SplitSst() {
    std::vector<std::string> pieces;
    pieces.push_back(
        TBytes().U32(SplitStrings + 1).U32(SplitStrings + 1).U16(LongString).U8(0).Raw("a").Data());
    for (int i = 1; i < LongString; ++i) {
        pieces.push_back(std::string("\0", 1) + static_cast<char>('a' + i % 26));
    }
    for (int k = 0; k < SplitStrings; ++k) {
        const std::string text = SplitText(k);
        pieces.push_back(TBytes().U16(64).U8(0).Raw(text.substr(0, 4)).Data());
        for (int p = 1; p < 16; ++p) {
            pieces.push_back(std::string("\0", 1) +
                             text.substr(static_cast<std::size_t>(p) * 4, 4));
        }
    }
    const std::string globals = TBiffBuilder().Pieces(0x00FC, pieces).Stream();
    TBiffBuilder s;
    s.LabelSst(0, 0, 15, 0).LabelSst(1, 0, 15, 1).LabelSst(2, 0, 15, SplitStrings);
    return MakeWorkbookStream(0x0600, {"Strings"}, {s.Stream()}, globals);
}

std::string CheckSplitSst(TXLSWorkbook& book) {
    std::string texts[3];
    for (int row = 0; row < 3; ++row) {
        const TXLSValue v = ValueAt(book, 1, row + 1, 1);
        if (v.Kind() != TXLSValueKind::vkText) {
            return "A" + std::to_string(row + 1) + " is not a text";
        }
        texts[row] = WideToUtf8(v.AsText());
    }
    if (texts[0].size() != LongString || texts[0].substr(0, 3) != "abc" ||
        texts[0].back() != static_cast<char>('a' + (LongString - 1) % 26)) {
        return "the long string is not whole: " + std::to_string(texts[0].size()) + " characters";
    }
    const auto expected = [](int k) { return SplitText(k).substr(0, 64); };
    if (texts[1] != expected(0) || texts[2] != expected(SplitStrings - 1)) {
        return "split strings read as " + texts[1] + " and " + texts[2];
    }
    return "";
}

constexpr int ManyFormats = 60000;

// 60,000 FONT and 60,000 XF records; cells use the first and the last formats.
std::string ManyFontsAndFormats() {
    TBiffBuilder g;
    for (int i = 0; i < ManyFormats; ++i) {
        g.Record(0x0031, TBytes()
                             .U16(static_cast<unsigned>(200 + i % 400))
                             .U16(i % 2 == 0 ? 0 : 2)
                             .U16(0x7FFF)
                             .U16(i % 3 == 0 ? 700 : 400)
                             .U16(0)
                             .U8(0)
                             .U8(0)
                             .U8(0)
                             .U8(0)
                             .Str8("Font" + std::to_string(i), true));
    }
    for (int i = 0; i < ManyFormats; ++i) {
        g.Record(0x00E0, TBytes()
                             .U16(static_cast<unsigned>(i % ManyFormats))
                             .U16(static_cast<unsigned>(i % 50))
                             .U16(i < 16 ? 0xFFF5 : 0x0001)
                             .U8(0x20)
                             .U8(0)
                             .U8(0)
                             .U8(0)
                             .U32(0)
                             .U32(0)
                             .U16(0));
    }
    TBiffBuilder s;
    s.Number(0, 0, 15, 1.0).Number(1, 0, ManyFormats - 1, 2.0).Number(2, 0, 0xFFFF, 3.0);
    for (int row = 3; row < 1000; ++row) {
        s.Number(row, 0, 16 + row * 59, row);
    }
    return MakeWorkbookStream(0x0600, {"Formats"}, {s.Stream()}, g.Stream());
}

// ---- Sheet views, links and print settings ------------------------------------------------------

constexpr int SelectionAreas = 1360; // as many 6-byte areas as one record holds

// 500 SELECTION records of 1,360 whole-sheet areas each, the active one the last.
std::string HugeSelections() {
    TBiffBuilder s;
    s.Number(0, 0, 15, 1.0);
    TBytes body;
    body.U8(3).U16(0).U16(0).U16(SelectionAreas - 1).U16(SelectionAreas);
    for (int i = 0; i < SelectionAreas; ++i) {
        body.U16(0).U16(0xFFFF).U8(0).U8(0xFF);
    }
    for (int i = 0; i < 500; ++i) {
        s.Record(0x001D, body);
    }
    return MakeWorkbookStream(0x0600, {"Selected"}, {s.Stream()});
}

constexpr int ManyLinks = 50000;

// 50,000 HLINK records, each over the whole sheet and pointing at a place in the workbook.
std::string ManyHyperlinks() {
    TBiffBuilder s;
    s.Number(0, 0, 15, 1.0);
    const std::u16string place = u"Links!A1";
    for (int i = 0; i < ManyLinks; ++i) {
        TBytes body;
        body.U16(0).U16(0xFFFF).U16(0).U16(0xFF);
        body.U32(0x79EAC9D0).U32(0x11CEBAF9).U32(0xAA00828C).U32(0x0BA94B00); // the link's class
        body.U32(2).U32(0x08);
        body.U32(static_cast<std::uint32_t>(place.size() + 1)).Wide(place).U16(0);
        s.Record(0x01B8, body);
    }
    return MakeWorkbookStream(0x0600, {"Links"}, {s.Stream()});
}

constexpr int BreaksPerRecord = 1360;
constexpr int BreakRecords = 300;

// 300 HORIZONTALPAGEBREAKS and 300 VERTICALPAGEBREAKS records, each counting 65,535 breaks and
// holding as many as fit (1,360), every break across the whole sheet.
std::string HugePageBreaks() {
    TBiffBuilder s;
    s.Number(0, 0, 15, 1.0);
    TBytes rows;
    TBytes cols;
    rows.U16(0xFFFF);
    cols.U16(0xFFFF);
    for (int i = 0; i < BreaksPerRecord; ++i) {
        rows.U16(static_cast<unsigned>(1 + i * 48)).U16(0).U16(0xFF);
        cols.U16(static_cast<unsigned>(1 + i % 255)).U16(0).U16(0xFFFF);
    }
    for (int i = 0; i < BreakRecords; ++i) {
        s.Record(0x001B, rows).Record(0x001A, cols);
    }
    return MakeWorkbookStream(0x0600, {"Breaks"}, {s.Stream()});
}

// ---- Compound files -----------------------------------------------------------------------------

constexpr int SmallStreams = 2000;

// 2,000 streams of 4,032 bytes (just under the mini stream's cutoff) ahead of a small workbook
// stream: an 8 MB mini stream whose chain the workbook's sectors sit at the end of.
std::string LongMiniStream() {
    std::vector<lumatick::test::TCompoundItem> items;
    items.reserve(SmallStreams + 1);
    for (int i = 0; i < SmallStreams; ++i) {
        items.emplace_back("Filler" + std::to_string(i), std::string(4032, static_cast<char>(i)));
    }
    TBiffBuilder s;
    s.Number(0, 0, 15, 1.0).Number(1, 0, 15, 2.0);
    items.emplace_back("Workbook", MakeWorkbookStream(0x0600, {"Small"}, {s.Stream()}));
    return MakeCompoundFile(items);
}

// A workbook stream that fills the file: 16 MB of 512-byte sectors in one FAT chain (32,768
// sectors, 256 FAT sectors and a DIFAT chain to list them), its cells at the far end.
std::string LongFatChain() {
    TBiffBuilder s;
    const std::string filler(8000, 'x');
    for (int i = 0; i < 2048; ++i) {
        s.Record(0x1234, filler); // a record type no reader knows, skipped
    }
    s.Number(0, 0, 15, 1.0).Number(1, 0, 15, 2.0);
    return MakeCompoundFile({{"Workbook", MakeWorkbookStream(0x0600, {"Far"}, {s.Stream()})}});
}

// ---- The table ----------------------------------------------------------------------------------

struct TShape {
    const char* Name;
    // The file (a compound file, or a bare stream the case wraps in one).
    std::function<std::string()> Build;
    // What the read must give, checked in the child after the whole walk; "" when it holds.
    std::function<std::string(TXLSWorkbook&)> Check;
    std::uint64_t StepBound; // the evaluator's steps for reading everything, at most
    bool Compound = false;   // Build already gives a compound file
};

void PrintTo(const TShape& shape, std::ostream* out) {
    *out << shape.Name;
}

// A formula costs a handful of steps (its frame, each operator, reference and constant); the walk
// reads each cell a few times (values, the poll's cells, the dump's evaluation).
constexpr std::uint64_t StepsPerFormula = 64;
// Formulas whose tokens are many take a few steps a token on top.
constexpr std::uint64_t StepsPerToken = 8;

const TShape kShapes[] = {
    {"MulBlankOverWholeRows", WideMulBlank,
     [](TXLSWorkbook& book) -> std::string {
         if (!ValueAt(book, 1, WideRows, 256).IsNull() || !ValueAt(book, 1, 2, 256).IsNull()) {
             return "a blank cell is not Null";
         }
         return ExpectNumber(book, 1, WideRows + 1, 1, 7.0);
     },
     0},
    {"MulRkOverWholeRows", WideMulRk,
     [](TXLSWorkbook& book) -> std::string {
         if (std::string e = ExpectNumber(book, 1, WideRows / 2, 256, 255); !e.empty()) {
             return e;
         }
         return ExpectNumber(book, 1, 1, 2, 1);
     },
     0},
    {"ColumnInfoOverAllColumnsAndEveryRow", WholeColumnsAndRows,
     [](TXLSWorkbook& book) -> std::string { return ExpectNumber(book, 1, 65536, 256, 3.0); }, 0},
    {"ThreeDSumsOver254SheetsFrom4000Formulas", ThreeDFromManyFormulas,
     [](TXLSWorkbook& book) -> std::string {
         const double sum = 254.0 * 255.0 / 2.0 + 254 * 0.5;
         for (const int row : {1, ThreeDFormulas / 2, ThreeDFormulas}) {
             if (std::string e = ExpectNumber(book, 255, row, 1, sum); !e.empty()) {
                 return e;
             }
         }
         return "";
     },
     ThreeDFormulas* StepsPerFormula},
    {"WholeColumnSumsOfEverySheet", WholeColumnSums,
     [](TXLSWorkbook& book) -> std::string {
         for (const auto& [sheet, row, col] : {std::tuple{1, 1, 2}, std::tuple{100, 1, 2},
                                               std::tuple{101, 1, 1}, std::tuple{101, 200, 100}}) {
             if (std::string e = ExpectNumber(book, sheet, row, col, 5050); !e.empty()) {
                 return e;
             }
         }
         return "";
     },
     (ColumnSheets + ColumnSheets * ColumnFormulasPerSheet) * StepsPerFormula},
    {"SharedStringsInThousandsOfPieces", SplitSst, CheckSplitSst, 0},
    {"SixtyThousandFontsAndFormats", ManyFontsAndFormats,
     [](TXLSWorkbook& book) -> std::string { return ExpectNumber(book, 1, 2, 1, 2.0); }, 0},
    {"SelectionsOfThousandsOfWholeSheetAreas", HugeSelections,
     [](TXLSWorkbook& book) -> std::string { return ExpectNumber(book, 1, 1, 1, 1.0); }, 0},
    {"FiftyThousandHyperlinksOverTheWholeSheet", ManyHyperlinks,
     [](TXLSWorkbook& book) -> std::string {
         const auto& links = book.WorkSheets().SheetAt(1)->Hyperlinks();
         if (links.size() != ManyLinks || links.back().Location != u"Links!A1") {
             return "hyperlinks read: " + std::to_string(links.size());
         }
         return "";
     },
     0},
    {"PageBreaksCountingTheirMaximum", HugePageBreaks,
     [](TXLSWorkbook& book) -> std::string { return ExpectNumber(book, 1, 1, 1, 1.0); }, 0},
    {"MiniStreamOf2000Streams", LongMiniStream,
     [](TXLSWorkbook& book) -> std::string { return ExpectNumber(book, 1, 2, 1, 2.0); }, 0, true},
    {"FatChainFillingTheFile", LongFatChain,
     [](TXLSWorkbook& book) -> std::string { return ExpectNumber(book, 1, 2, 1, 2.0); }, 0, true},
    // A parenthesis or a unary minus is a token of one byte and a node of the formula's tree, so
    // these hold the tree's memory per token under the budget's 32 bytes a file byte (when a node
    // took 104 bytes, the parentheses' 4.9 MB peaked at 407 MB).
    {"ParenthesesAsDeepAsARecordHolds", DeepParentheses,
     [](TXLSWorkbook& book) -> std::string {
         for (const int row : {1, ParenFormulas}) {
             if (std::string e = ExpectNumber(book, 1, row, 1, 1); !e.empty()) {
                 return e;
             }
             if (std::string e = ExpectNumber(book, 1, row, 2, 1601); !e.empty()) {
                 return e;
             }
         }
         return "";
     },
     std::uint64_t{2} * ParenFormulas*(StepsPerFormula + 8003 * StepsPerToken)},
    {"NegationsAsDeepAsARecordHolds", DeepNegations,
     [](TXLSWorkbook& book) -> std::string {
         return ExpectNumber(book, 1, 2 * ParenFormulas, 1, 1);
     },
     std::uint64_t{2} * ParenFormulas*(StepsPerFormula + 8003 * StepsPerToken)},
};

class RecordCostTest : public ::testing::TestWithParam<TShape> {};

TEST_P(RecordCostTest, ReadWholeWithinBudgetAndLinearSteps) {
    const TShape& shape = GetParam();
    const std::string file =
        shape.Compound ? shape.Build() : MakeCompoundFile({{"Workbook", shape.Build()}});
    costtest::ExpectReadWithinBudget(file, std::string("records-") + shape.Name + ".xls",
                                     shape.Check, shape.StepBound);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecordCostTest, ::testing::ValuesIn(kShapes),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
} // namespace xls
