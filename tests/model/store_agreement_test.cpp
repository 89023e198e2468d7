// The reader's direct stores against the plain road: one seeded random run of stores applied to
// two workbooks, one through StoreNumber, StoreSharedText, StoreText, StoreBlank, StoreValue and
// StoreFormula, the other through the value setter of a one-cell range, SetCellFormula and
// SetCellXF. Afterwards every cell, every format use and every string-table entry must agree.
#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"
#include "xls/model/workbook.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace xls {
namespace {

// 1 + 2 as FORMULA-record tokens behind their 16-bit length.
TXLSFormulaPtr OnePlusTwo(TXLSWorkbook& book) {
    const std::vector<std::uint8_t> record = {7, 0, 0x1E, 1, 0, 0x1E, 2, 0, 0x03};
    return book.EnsureCalculator()->CompileTokens(std::span<const std::uint8_t>(record), 0, 0x600);
}

// A reproducible draw: the raw output of a literally seeded mt19937 is the same everywhere, and
// the reduction is ours (a distribution's would differ between standard libraries).
class TDraw {
public:
    explicit TDraw(std::uint32_t seed) : FEngine(seed) {}
    int Below(int n) { return static_cast<int>(FEngine() % static_cast<std::uint32_t>(n)); }
    bool OneIn(int n) { return Below(n) == 0; }

private:
    std::mt19937 FEngine;
};

// A few texts used over and over, then many rare ones, whose entries are freed when their one
// cell is written over and then handed to other texts.
std::vector<std::u16string> MakeTexts() {
    std::vector<std::u16string> texts = {u"a", u"b", u"=1+2", u"'quoted", u"", u"a longer text"};
    for (int i = 0; i < 200; ++i) {
        const std::string digits = std::to_string(i);
        texts.push_back(u"rare " + std::u16string(digits.begin(), digits.end()));
    }
    return texts;
}
const std::vector<std::u16string> Texts = MakeTexts();
const std::array<int, 6> XFs = {0, 15, 16, 17, 18, 0};

struct TTwin {
    TXLSRef<TXLSWorkbook> Book = TXLSWorkbook::Create();
    IXLSWorksheet* Sheet = Book->WorkSheets().Add();

    TTwin() {
        TXLSXFList& xfs = Book->XFList();
        xfs.SetKeyAt(16, DefaultCellXFKey);
        xfs.SetKeyAt(17, std::u16string(DefaultCellXFKey.substr(0, 42)) + u"1");
        xfs.SetKeyAt(18, std::u16string(DefaultCellXFKey.substr(0, 42)) + u"2");
        // A formatted column and row: a cell made the plain way takes their format first.
        Sheet->Columns().SetColumnXF(3, 17);
        Sheet->Rows().SetRowXF(5, 18);
    }
    // The value setter of the one-cell range at (row, col), 0-based; nothing outside the sheet.
    // Not const: it writes a cell of this twin's sheet, which it holds by reference.
    // NOLINTNEXTLINE(readability-make-member-function-const)
    void SetValue(int row, int col, const TXLSValue& value) {
        if (TXLSRef<IXLSRange> cell = Sheet->Cells()->Item(row + 1, col + 1)) {
            cell->SetValue(value);
        }
    }
};

void ExpectSameCells(TTwin& fast, TTwin& plain) {
    TXLSCellHeap& a = fast.Sheet->CellHeap();
    TXLSCellHeap& b = plain.Sheet->CellHeap();
    ASSERT_EQ(a.CellCount(), b.CellCount());
    EXPECT_EQ(a.UsedArea(), b.UsedArea());
    EXPECT_EQ(fast.Book->Generation(), plain.Book->Generation());
    TXLSValue reused;
    a.ForEachCell([&](TXLSCellRef& cell) {
        SCOPED_TRACE(testing::Message() << "cell " << cell.Row << "," << int{cell.Col});
        const TXLSCellRef* twin = b.FindCell(cell.Row, cell.Col);
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(cell.Kind(), twin->Kind());
        EXPECT_EQ(cell.XF, twin->XF);
        EXPECT_EQ(cell.Merged(), twin->Merged());
        EXPECT_EQ(cell.IsMergeMaster(), twin->IsMergeMaster());
        switch (cell.Kind()) {
        case TXLSCellKind::ckNumber:
        case TXLSCellKind::ckDateTime:
            EXPECT_EQ(std::bit_cast<std::uint64_t>(cell.Number()),
                      std::bit_cast<std::uint64_t>(twin->Number()));
            break;
        case TXLSCellKind::ckText:
            EXPECT_EQ(cell.SSTIndex(), twin->SSTIndex());
            break;
        case TXLSCellKind::ckFormula:
            EXPECT_NE(a.Formula(cell), nullptr);
            EXPECT_NE(b.Formula(*twin), nullptr);
            break;
        case TXLSCellKind::ckEmpty:
            break;
        }
        const TXLSValue value = plain.Sheet->ReadValue(*twin);
        EXPECT_EQ(fast.Sheet->ReadValue(cell), value);
        fast.Sheet->ReadValueInto(cell, reused);
        EXPECT_EQ(reused, value);
    });

    TXLSStringTable& sa = fast.Book->StringTable();
    TXLSStringTable& sb = plain.Book->StringTable();
    ASSERT_EQ(sa.HighIndex(), sb.HighIndex());
    EXPECT_EQ(sa.UniqueCount(), sb.UniqueCount());
    EXPECT_EQ(sa.FreeCount(), sb.FreeCount());
    for (int i = 1; i <= sa.HighIndex(); ++i) {
        SCOPED_TRACE(testing::Message() << "string " << i);
        EXPECT_EQ(sa.RefCount(i), sb.RefCount(i));
        EXPECT_EQ(sa.GetText(i), sb.GetText(i));
    }
    TXLSXFList& xa = fast.Book->XFList();
    TXLSXFList& xb = plain.Book->XFList();
    ASSERT_EQ(xa.Count(), xb.Count());
    for (int i = 0; i < xa.Count(); ++i) {
        const TXLSKeyEntry* ea = xa.EntryAt(i);
        const TXLSKeyEntry* eb = xb.EntryAt(i);
        ASSERT_EQ(ea == nullptr, eb == nullptr);
        if (ea != nullptr) {
            EXPECT_EQ(ea->Usage, eb->Usage) << "XF " << i;
        }
    }
}

TEST(StoreAgreement, FastStoresLeaveWhatThePlainRoadLeaves) {
    TDraw draw(20261213u);
    TTwin fast;
    TTwin plain;
    // What the reader remembers per shared string: the table index its last store answered.
    std::vector<int> remembered(Texts.size());
    int staleIndexes = 0; // shared-text stores given an index that no longer held their text
    int row = 0;
    int col = 0;
    constexpr int Steps = 20000;
    for (int step = 0; step < Steps; ++step) {
        // Mostly the next cell of the row (the reader's order), else a cell of a small window
        // (stores over earlier cells), a row past the used area, or a place at or past the
        // sheet's edges.
        const int where = draw.Below(20);
        if (where < 10) {
            ++col;
        } else if (where < 16) {
            row = draw.Below(40);
            col = draw.Below(40);
        } else if (where < 18) {
            row = fast.Sheet->CellHeap().LastRow() + 1 + draw.Below(300);
            col = draw.Below(256);
        } else {
            const std::array<int, 5> rows = {65535, 65536, -1, 65534, 0};
            const std::array<int, 5> cols = {255, 256, -1, 254, 0};
            row = rows[static_cast<std::size_t>(draw.Below(5))];
            col = cols[static_cast<std::size_t>(draw.Below(5))];
        }
        const int xf = XFs[static_cast<std::size_t>(draw.Below(static_cast<int>(XFs.size())))];
        const auto t = static_cast<std::size_t>(
            draw.OneIn(2) ? draw.Below(6) : draw.Below(static_cast<int>(Texts.size())));
        const std::u16string& text = Texts[t];
        SCOPED_TRACE(testing::Message() << "step " << step << " at " << row << "," << col);

        switch (draw.Below(9)) {
        case 0:
        case 1: {
            const double number = draw.Below(1000) / 8.0 - 60;
            fast.Sheet->StoreNumber(row, col, number, xf);
            plain.SetValue(row, col, TXLSValue::Number(number));
            plain.Sheet->SetCellXF(row, col, xf);
            break;
        }
        case 2:
        case 3: {
            // The index the last store of this text answered, as the reader passes it: by now
            // it may have been freed and handed to another text.
            const int index = remembered[t];
            const int stored = fast.Sheet->StoreSharedText(row, col, index, text, xf);
            if (stored != 0) {
                staleIndexes += index != 0 && stored != index ? 1 : 0;
                remembered[t] = stored;
            }
            plain.SetValue(row, col, TXLSValue::Text(u"'" + text));
            plain.Sheet->SetCellXF(row, col, xf);
            const TXLSCellRef* cell = plain.Sheet->CellHeap().FindCell(row, col);
            EXPECT_EQ(stored, cell != nullptr && !cell->MergedAway() ? cell->SSTIndex() : 0);
            break;
        }
        case 4:
            fast.Sheet->StoreText(row, col, text, xf);
            plain.SetValue(row, col, TXLSValue::Text(u"'" + text));
            plain.Sheet->SetCellXF(row, col, xf);
            break;
        case 5:
            fast.Sheet->StoreBlank(row, col, xf);
            plain.SetValue(row, col, TXLSValue());
            plain.Sheet->SetCellXF(row, col, xf);
            break;
        case 6: {
            const std::array<TXLSValue, 5> values = {TXLSValue::Number(2.5), TXLSValue::Date(40000),
                                                     TXLSValue::Text(text), TXLSValue(),
                                                     TXLSValue::Boolean(true)};
            const TXLSValue& value = values[static_cast<std::size_t>(draw.Below(5))];
            fast.Sheet->StoreValue(row, col, value, xf);
            plain.SetValue(row, col, value);
            plain.Sheet->SetCellXF(row, col, xf);
            break;
        }
        case 7:
            // A formula the reader could not compile stores only the format.
            if (draw.OneIn(4)) {
                fast.Sheet->StoreFormula(row, col, nullptr, xf);
            } else {
                fast.Sheet->StoreFormula(row, col, OnePlusTwo(*fast.Book), xf);
                plain.Sheet->SetCellFormula(row, col, OnePlusTwo(*plain.Book));
            }
            plain.Sheet->SetCellXF(row, col, xf);
            break;
        case 8:
            // Merged areas, the same on both: rare, as they spread over the window.
            if (draw.OneIn(6)) {
                const int r = draw.Below(40);
                const int c = draw.Below(40);
                const int lastRow = r + draw.Below(3);
                const int lastCol = c + draw.Below(4);
                const bool across = draw.OneIn(3);
                fast.Sheet->MergeArea(r, c, lastRow, lastCol, across);
                plain.Sheet->MergeArea(r, c, lastRow, lastCol, across);
            }
            break;
        }
        if (step % 1000 == 999 || step == Steps - 1) {
            ExpectSameCells(fast, plain);
            if (HasFailure()) {
                return;
            }
        }
    }
    // The run reached what it is meant to: texts freed and their entries reused for other texts,
    // merged cells, cells at the sheet's last row and column.
    TXLSCellHeap& heap = fast.Sheet->CellHeap();
    EXPECT_GT(staleIndexes, 0);
    EXPECT_NE(heap.FindCell(65535, 255), nullptr);
    EXPECT_FALSE(heap.MergedAreas().empty());
}

} // namespace
} // namespace xls
