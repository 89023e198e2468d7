// The reader's shortcut for cells against its general road: every sample workbook read as it lies
// (most cells by the shortcut) and again with its stream cut into runs too short to hold a record
// header (every record by the general road, grouped and dispatched) must give the same workbook.
#include "tests/support/testpaths.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace xls::test {
namespace {

namespace fs = std::filesystem;

std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

std::string Text(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        out += Hex(c);
        out += ' ';
    }
    return out;
}

// A value spelled exactly: its kind and its bits.
std::string ValueText(const TXLSValue& v) {
    std::string out = std::to_string(static_cast<int>(v.Kind())) + ':';
    switch (v.Kind()) {
    case TXLSValueKind::vkNumber:
        return out + Hex(std::bit_cast<std::uint64_t>(v.AsNumber()));
    case TXLSValueKind::vkDate:
        return out + Hex(std::bit_cast<std::uint64_t>(v.AsDate()));
    case TXLSValueKind::vkInteger:
        return out + std::to_string(v.AsInteger());
    case TXLSValueKind::vkText:
        return out + Text(v.AsText());
    case TXLSValueKind::vkAnsiText:
        return out + v.AsAnsiText();
    case TXLSValueKind::vkBoolean:
        return out + (v.AsBoolean() ? "true" : "false");
    default:
        return out;
    }
}

// A compiled formula spelled exactly: its nodes in order, each with all it holds. (Its value is
// not compared: a clock or random formula differs from one evaluation to the next.)
std::string TreeText(const TXLSSyntaxTree& tree) {
    std::string out = "root " + std::to_string(tree.RootIndex());
    for (std::int32_t i = 0; i < tree.Size(); ++i) {
        const TXLSSyntaxItem& item = *tree.Item(i);
        out += " [" + std::to_string(static_cast<int>(item.Kind())) + ' ' +
               std::string(item.Text()) + ' ' + Hex(std::bit_cast<std::uint64_t>(item.Number())) +
               ' ' + std::to_string(item.Code()) + ' ' + std::to_string(item.Count());
        for (std::int32_t c = 1; c <= item.Count(); ++c) {
            out += ' ' + std::to_string(tree.IndexOf(*item.Child(c)));
        }
        if (item.HasRange()) {
            const TXLSRangeItem& r = item.Range();
            out += " range " + std::to_string(static_cast<int>(r.RefKind)) + ' ' +
                   std::to_string(r.ExternIndex) + ' ' + std::to_string(r.FirstRow) + ' ' +
                   std::to_string(r.LastRow) + ' ' + std::to_string(r.FirstCol) + ' ' +
                   std::to_string(r.LastCol) + ' ' + std::to_string(r.FirstRowAbsolute) +
                   std::to_string(r.LastRowAbsolute) + std::to_string(r.FirstColAbsolute) +
                   std::to_string(r.LastColAbsolute);
        }
        out += ']';
    }
    return out;
}

// What the reader stored, one line per item: the result, every sheet, its row settings, and every
// cell with its kind, flags, format and value (a formula's compiled tree).
std::vector<std::string> ReadAndDump(const fs::path& file, std::size_t longestRun) {
    TXLSRef<TXLSWorkbook> book = TXLSWorkbook::Create();
    TXLSReader reader(*book);
    reader.SetLongestRun(longestRun);
    std::vector<std::string> lines{"result " + std::to_string(reader.Open(file.string()))};
    TXLSWorkSheets& sheets = book->WorkSheets();
    for (int position = 1; position <= sheets.Count(); ++position) {
        IXLSWorksheet& sheet = *sheets.SheetAt(position);
        lines.push_back("sheet " + std::to_string(position) + ' ' + Text(sheet.Name()));
        const TXLSRowInfoList& rows = sheet.Rows();
        for (int row = rows.FirstRow(); rows.Count() > 0 && row <= rows.LastRow(); ++row) {
            if (const TXLSRowInfo* info = rows.FindRow(row)) {
                lines.push_back("row " + std::to_string(row) + ' ' + std::to_string(info->Height) +
                                ' ' + std::to_string(info->CustomHeight) +
                                std::to_string(info->HasXF) + std::to_string(info->Hidden) + ' ' +
                                std::to_string(info->XF));
            }
        }
        TXLSCellHeap& heap = sheet.CellHeap();
        heap.ForEachCell([&](const TXLSCellRef& cell) {
            std::string line =
                "cell " + std::to_string(cell.Row) + ' ' + std::to_string(cell.Col) + ' ' +
                std::to_string(static_cast<int>(cell.Kind())) + ' ' +
                std::to_string(cell.Merged()) + std::to_string(cell.IsMergeMaster()) +
                std::to_string(cell.HasComment()) + ' ' + std::to_string(cell.XF) + ' ';
            if (cell.Kind() == TXLSCellKind::ckFormula) {
                const TXLSCompiledFormula* compiled = heap.Formula(cell);
                line += compiled != nullptr ? TreeText(compiled->Tree) : "none";
            } else {
                line += ValueText(sheet.ReadValue(cell));
            }
            lines.push_back(std::move(line));
        });
    }
    return lines;
}

TEST(RecordRunsTest, CellShortcutStoresWhatTheGeneralRoadStores) {
    const std::vector<fs::path> files = lumatick::test::CorpusFiles();
    std::size_t compared = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<std::string> whole = ReadAndDump(file, 0);
        // Runs of 3 bytes: no header lies whole in a run, so the shortcut never opens, and every
        // record, header and body, is gathered across runs.
        const std::vector<std::string> cut = ReadAndDump(file, 3);
        std::size_t same = 0;
        while (same < whole.size() && same < cut.size() && whole[same] == cut[same]) {
            ++same;
        }
        ASSERT_EQ(same < whole.size() ? whole[same] : "(end)",
                  same < cut.size() ? cut[same] : "(end)")
            << "first difference at line " << same;
        compared += whole.size();
    }
    // The workbooks hold cells at all: a reader that stored nothing would agree with itself.
    EXPECT_GT(compared, 100000u);
}

} // namespace
} // namespace xls::test
