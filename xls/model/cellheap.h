// The cell store of one worksheet: the four-level table of cell records, their formulas and
// comments, and the sheet's merged areas.
#pragma once

#include "xls/model/cellpool.h"
#include "xls/model/cellref.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace xls {

class IXLSWorksheet;

// ---------------------------------------------------------------------------------------------
// The cell store of one worksheet.
//
// A four-level table: 256 row pages (row / 256) -> 256 rows (row % 256) -> 16 column blocks
// (column / 16) -> 16 cells (column % 16). Every level is allocated on first need and holds 32-bit
// numbers of entries in the next level's pool, so a lookup is four array steps with no search and
// the memory grows with the rows and 16-column blocks touched, not with the sheet's size. Records
// and levels come from chunked pools (no allocation per cell) and are never removed one by one.
//
// Merged areas are kept as rectangles, indexed by their rows: an area costs a few index entries
// whatever it spans, never a record per cell. Cells that exist inside an area carry its flags;
// cells created inside an area later get them on creation.
class TXLSCellHeap {
public:
    explicit TXLSCellHeap(IXLSWorksheet& sheet);
    ~TXLSCellHeap();
    TXLSCellHeap(const TXLSCellHeap&) = delete;
    TXLSCellHeap& operator=(const TXLSCellHeap&) = delete;

    // The record at (row, column), or none. Never allocates. Coordinates outside the sheet give
    // none.
    TXLSCellRef* FindCell(int row, int col) const;
    // The record at (row, column), created when missing (its XF becomes the column's or row's, and
    // the used bounds widen). Coordinates outside the sheet give none.
    TXLSCellRef* ForceCell(int row, int col) { return ForceCellImpl(row, col, true); }
    // ForceCell for a cell whose own format is set right after (the reader's direct road): a new
    // record is left without format instead of taking and counting its column's or row's, a use
    // that setting the format would give back at once. The counts come out the same.
    TXLSCellRef* ForceCellBeforeXF(int row, int col) {
        // The reader's usual call is answered here, without a call: the next cell of the block it
        // stored into last, on a sheet without merged areas. For a row of the sheet and a column
        // inside the used columns, the memo's key fixes the row to the memo block's, a row that
        // holds a record and so lies inside the used rows. A cell in a row without a block yet,
        // or one that widens the used columns, goes the long way.
        if (static_cast<unsigned>(row) <= XLSMaxRow && col >= FFirstCol && col <= FLastCol &&
            BlockKey(row, col) == FLastBlockKey && FLiveMergedAreas == 0) {
            std::uint32_t& cellNo = (*FLastBlock)[static_cast<std::size_t>(col & (BlockSize - 1))];
            return cellNo != None ? &FCells[cellNo] : NewCell(cellNo, row, col);
        }
        return ForceCellImpl(row, col, false);
    }

    // Used rows and columns: lowest and highest of any record ever created; counts 0 while empty.
    int FirstRow() const { return FFirstRow; }
    int LastRow() const { return FLastRow; }
    int RowCount() const { return FRowCount; }
    int FirstCol() const { return FFirstCol; }
    int LastCol() const { return FLastCol; }
    int ColCount() const { return FColCount; }
    // The used range, or A1 when the store is empty.
    TXLSArea UsedArea() const;
    std::size_t CellCount() const { return FCellCount; }

    // Visits every record in table order (row by row, columns ascending); f(TXLSCellRef&).
    template <class F> void ForEachCell(F&& f) { ForEachCellIn({0, 0, XLSMaxRow, XLSMaxCol}, f); }
    // Visits the records inside an area in table order, touching only allocated levels.
    template <class F> void ForEachCellIn(const TXLSArea& area, F&& f);

    // The compiled formula of a ckFormula cell, or none.
    TXLSCompiledFormula* Formula(const TXLSCellRef& cell) const;

    // The comment of a cell, or none; ForceComment creates the cell and an empty comment.
    TXLSComment* FindComment(int row, int col) const;
    TXLSComment* ForceComment(int row, int col);

    // Merges an area (0-based, inclusive), first widening it over the areas it touches; the
    // master (top-left, or the first cell of each row when across) keeps its value and every other
    // cell is emptied. Coordinates are clamped to the sheet; a reversed area merges nothing.
    void MergeArea(int firstRow, int firstCol, int lastRow, int lastCol, bool across);
    // Unmerges the area whose master is the cell at (row, col); nothing when it is no master.
    void UnmergeArea(int row, int col);
    // The merged area that holds (row, col), if any.
    bool FindMergedArea(int row, int col, TXLSArea& area) const;
    // Every merged area, in no particular order.
    std::vector<TXLSArea> MergedAreas() const;

    // Bytes held by the table, the records and the merged-area index (for measurements).
    std::size_t MemoryUsed() const;

private:
    friend class IXLSWorksheet;

    static constexpr int BlockBits = 4;
    static constexpr int BlockSize = 1 << BlockBits;             // cells per block
    static constexpr int BlocksPerRow = XLSColCount / BlockSize; // 16
    static constexpr std::uint32_t None = 0;                     // "no entry" in every level
    using RowPage = std::array<std::uint32_t, 256>;              // row % 256 -> column table
    using ColTable = std::array<std::uint32_t, BlocksPerRow>;    // column / 16 -> block
    using CellBlock = std::array<std::uint32_t, BlockSize>;      // column % 16 -> cell record
    // A row's entry in its row page is None, the number of its column table, or, while all its
    // cells lie in one block (most rows of most sheets), that block itself: SoleBlock, the block's
    // place in the row and its number. The row gets a column table when a second block comes, so
    // a narrow sheet needs no table at all.
    static constexpr std::uint32_t SoleBlock = 0x80000000u;
    static constexpr int SolePlaceShift = 27;
    static constexpr std::uint32_t SoleNumberMask = (1u << SolePlaceShift) - 1;
    static_assert(XLSRowCount * BlocksPerRow <= SoleNumberMask, "every block number fits");
    // The key of the block that holds (row, column): the memo of the last block goes by it.
    static constexpr int BlockKey(int row, int col) {
        return row * BlocksPerRow + (col >> BlockBits);
    }
    static constexpr bool IsSole(std::uint32_t entry) { return (entry & SoleBlock) != 0; }
    static constexpr int SolePlace(std::uint32_t entry) {
        return static_cast<int>((entry >> SolePlaceShift) & (BlocksPerRow - 1));
    }

    // One merged area; areas that a later merge swallowed are no longer live.
    struct TMergedArea {
        TXLSArea Area;
        bool Live = true;
        std::uint32_t Seen = 0; // stamp of the last search that met it
    };
    // The live areas by their rows. The sheet's rows are halved again and again into a tree of
    // row spans (level 0 is every row, level 16 single rows); an area is filed under the few
    // spans (at most two a level) that together make up exactly its rows, by the span and its
    // first column. The areas under one span all cover its rows, and live areas never overlap,
    // so their columns are disjoint: a point lookup asks one entry per level. An area costs a
    // bounded number of entries whatever it spans.
    static constexpr int MergeLevels = 17;
    struct TMergeIndex {
        std::map<std::uint32_t, std::uint32_t> Entries; // MergeKey -> area number
        std::array<std::uint32_t, MergeLevels> LevelCount{};
    };
    // The key of an entry: level, span within its level, first column.
    static constexpr std::uint32_t MergeKey(int level, int span, int col) {
        return static_cast<std::uint32_t>(level) << 24 | static_cast<std::uint32_t>(span) << 8 |
               static_cast<std::uint32_t>(col);
    }
    // Calls f(level, span) for each span that makes up the rows firstRow..lastRow.
    template <class F> static void ForEachRowSpan(int firstRow, int lastRow, F&& f);

    std::uint32_t CellNumber(int row, int col) const;
    TXLSCellRef* ForceCellImpl(int row, int col, bool inheritXF);
    // A new record for (row, column), its number put in the block's `slot`; no format, no bounds
    // or merge marks (the callers see to those).
    TXLSCellRef* NewCell(std::uint32_t& slot, int row, int col) {
        TXLSCellRef* created = nullptr;
        slot = FCells.Add(&created);
        ++FCellCount;
        created->Row = static_cast<std::uint16_t>(row);
        created->Col = static_cast<std::uint8_t>(col);
        return created;
    }
    // The cell block of (row, column) through the last block used, else through the table; null
    // when missing.
    CellBlock* FindBlock(int row, int col) const;
    // The missing block of (row, column), made with the levels above it; it becomes the memo.
    CellBlock* MakeBlock(int row, int col);
    TXLSCellRef& Record(std::uint32_t n) { return FCells[n]; }
    void WidenBounds(int row, int col);
    // Merged-area index.
    int FindAreaIndex(int row, int col) const; // -1 when (row, col) is in no live area
    // The live areas that intersect an area (each once).
    std::vector<std::uint32_t> IntersectingAreas(const TXLSArea& area);
    void AddMergedArea(const TXLSArea& area);
    void RemoveMergedArea(std::uint32_t index);
    void MarkNewCellMerged(TXLSCellRef& cell);
    // Formula slots.
    std::uint32_t AddFormula(TXLSFormulaPtr formula);
    void FreeFormula(TXLSCellRef& cell);
    void FreeComment(TXLSCellRef& cell);

    IXLSWorksheet& FSheet;
    // Row page numbers by row / 256, made with the first cell block.
    std::unique_ptr<std::array<std::uint32_t, 256>> FPages;
    TXLSChunkPool<RowPage, 0, 3> FRowPages;
    // The biggest chunks reach 4 MB, big enough to be backed by huge pages.
    TXLSChunkPool<ColTable, 2, 16> FColTables;
    TXLSChunkPool<CellBlock, 2, 16> FBlocks;
    TXLSChunkPool<TXLSCellRef, 4, 18> FCells;
    std::size_t FCellCount = 0;
    // The last cell block found or made, by row * 16 + column / 16: cells are mostly stored and
    // read row by row, columns ascending, so the next cell is usually in the same block. Blocks
    // never go away, so the memo stays right.
    mutable int FLastBlockKey = -1;
    mutable CellBlock* FLastBlock = nullptr;
    int FFirstRow = 0, FLastRow = 0, FRowCount = 0;
    int FFirstCol = 0, FLastCol = 0, FColCount = 0;

    std::vector<TXLSFormulaPtr> FFormulas; // slot 0 unused
    std::vector<std::uint32_t> FFreeFormulaSlots;
    std::unordered_map<std::uint32_t, std::unique_ptr<TXLSComment>> FComments; // row << 8 | col

    std::vector<TMergedArea> FMergedAreas;
    std::unique_ptr<TMergeIndex> FMergeIndex; // made with the first merged area
    std::size_t FLiveMergedAreas = 0;
    std::uint32_t FSearchStamp = 0;
};

template <class F> void TXLSCellHeap::ForEachCellIn(const TXLSArea& area, F&& f) {
    if (area.FirstRow > area.LastRow || area.FirstCol > area.LastCol) {
        return;
    }
    // Entries of every level are looked up once per visit of that level: pool entries never
    // move, so the references stay good while `f` changes cells. (A cell that `f` makes may or may
    // not be visited.)
    const int firstBlock = area.FirstCol >> BlockBits;
    const int lastBlock = area.LastCol >> BlockBits;
    if (FPages == nullptr) {
        return;
    }
    for (int page = area.FirstRow >> 8; page <= (area.LastRow >> 8); ++page) {
        const std::uint32_t pageNo = (*FPages)[static_cast<std::size_t>(page)];
        if (pageNo == None) {
            continue;
        }
        const RowPage& rows = FRowPages[pageNo];
        const int r0 = std::max(area.FirstRow, page << 8);
        const int r1 = std::min(area.LastRow, (page << 8) + 255);
        for (int row = r0; row <= r1; ++row) {
            const std::uint32_t entry = rows[static_cast<std::size_t>(row & 255)];
            if (entry == None) {
                continue;
            }
            // A row with one block walks just that place, if the area takes it in.
            const bool sole = IsSole(entry);
            const int b0 = sole ? std::max(firstBlock, SolePlace(entry)) : firstBlock;
            const int b1 = sole ? std::min(lastBlock, SolePlace(entry)) : lastBlock;
            const std::uint32_t* table = sole ? nullptr : FColTables[entry].data();
            for (int block = b0; block <= b1; ++block) {
                const std::uint32_t blockNo =
                    sole ? entry & SoleNumberMask : table[static_cast<std::size_t>(block)];
                if (blockNo == None) {
                    continue;
                }
                const CellBlock& cells = FBlocks[blockNo];
                const int c0 = std::max(area.FirstCol, block << BlockBits);
                const int c1 = std::min(area.LastCol, (block << BlockBits) + BlockSize - 1);
                for (int col = c0; col <= c1; ++col) {
                    const std::uint32_t cellNo =
                        cells[static_cast<std::size_t>(col & (BlockSize - 1))];
                    if (cellNo != None) {
                        f(FCells[cellNo]);
                    }
                }
            }
        }
    }
}

} // namespace xls
