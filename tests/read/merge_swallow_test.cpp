// MERGEDCELLS areas that swallow areas merged before them: the earlier master becomes an ordinary
// merged-away cell (emptied, its text reference given back), the earlier merged-away cells stay
// Null, and the new master keeps its value.
#include "tests/read/readtest.h"
#include "xls/base/biffrecords.h"
#include "xls/base/xlsresult.h"
#include "xls/model/stringtable.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace xls::test {
namespace {

using TArea = std::array<unsigned, 4>; // first row, last row, first column, last column

std::string MergedCells(const std::vector<TArea>& areas) {
    TBytes body;
    body.U16(static_cast<unsigned>(areas.size()));
    for (const TArea& a : areas) {
        body.U16(a[0]).U16(a[1]).U16(a[2]).U16(a[3]);
    }
    return TBiffBuilder().Record(rtMergedCells, body).Stream();
}

TEST(MergeSwallowTest, LaterAreaEmptiesTheEarlierMaster) {
    struct Case {
        const char* What;
        std::vector<std::vector<TArea>> Records; // one MERGEDCELLS record per entry
        int MasterRow, MasterCol;                // of the final area, 0-based
        int LastRow, LastCol;
    } const cases[] = {
        {"an area around the earlier one, in a second record",
         {{{1, 2, 1, 2}}, {{0, 3, 0, 3}}},
         0,
         0,
         3,
         3},
        {"an area around the earlier one, in the same record",
         {{{1, 2, 1, 2}, {0, 3, 0, 3}}},
         0,
         0,
         3,
         3},
        {"an area that touches the earlier one and widens over it",
         {{{1, 2, 1, 2}}, {{1, 1, 0, 1}}},
         1,
         0,
         2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TBiffBuilder sheet;
        sheet.Label(c.MasterRow, c.MasterCol, 15, "new master", true);
        sheet.Label(1, 1, 15, "old master", true); // B2: the earlier area's master
        sheet.Label(6, 6, 15, "shared", true);     // G7: the same text outside every area
        sheet.Label(2, 1, 15, "shared", true);     // B3: merged away by the earlier area
        sheet.Number(2, 2, 15, 5);                 // C3: merged away by the earlier area
        for (const auto& record : c.Records) {
            sheet.Raw(MergedCells(record));
        }
        const TReadResult r = ReadOneSheet(sheet.Stream());
        ASSERT_EQ(r.Result, xrOk);
        TXLSCellHeap& heap = r.Sheet(1)->CellHeap();
        TXLSStringTable& strings = r.Book->StringTable();

        EXPECT_EQ(r.Value(1, c.MasterRow + 1, c.MasterCol + 1), TXLSValue::Text(u"new master"));
        for (int row = c.MasterRow; row <= c.LastRow; ++row) {
            for (int col = c.MasterCol; col <= c.LastCol; ++col) {
                SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
                // The store keeps no record for a merged-away cell that never held anything;
                // the cells that did (B2, B3, C3) stay as emptied records.
                const TXLSCellRef* cell = heap.FindCell(row, col);
                const bool held =
                    (row == 1 || row == 2) && (col == 1 || col == 2) && !(row == 1 && col == 2);
                if (row == c.MasterRow && col == c.MasterCol) {
                    ASSERT_NE(cell, nullptr);
                    EXPECT_TRUE(cell->IsMergeMaster());
                    continue;
                }
                if (held) {
                    ASSERT_NE(cell, nullptr);
                }
                if (cell != nullptr) {
                    EXPECT_TRUE(cell->MergedAway());
                    EXPECT_EQ(cell->Kind(), TXLSCellKind::ckEmpty);
                }
                EXPECT_EQ(r.Value(1, row + 1, col + 1), TXLSValue());
            }
        }
        // The earlier master's text is gone from the table; the shared text keeps the one cell
        // outside the areas.
        EXPECT_EQ(strings.IndexOf(u"old master"), 0);
        ASSERT_NE(strings.IndexOf(u"shared"), 0);
        EXPECT_EQ(strings.RefCount(strings.IndexOf(u"shared")), 1);
        EXPECT_EQ(strings.RefCount(strings.IndexOf(u"new master")), 1);
        EXPECT_EQ(r.Value(1, 7, 7), TXLSValue::Text(u"shared"));
        // Writing to a cell that was the earlier master changes nothing now.
        r.Sheet(1)->Cells()->Item(2, 2)->SetValue(TXLSValue::Number(9));
        EXPECT_EQ(r.Value(1, 2, 2), TXLSValue());
    }
}

} // namespace
} // namespace xls::test
