// The cell store of a worksheet: the four-level table, record creation and used bounds, formula
// slots, comments and merged areas.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

#include <algorithm>

namespace xls {

static_assert(sizeof(TXLSCellRef) == 16, "a cell record must stay at 16 bytes");

template <class T, int MinBits, int MaxBits> void TXLSChunkPool<T, MinBits, MaxBits>::StartChunk() {
    const std::size_t chunk = FChunks.size();
    FChunks.push_back(MakeZeroedArray<T>(ChunkSize(chunk)));
    FNext = &FChunks.back()[0];
    FRoom = ChunkSize(chunk);
}

// The store's pools (column tables and cell blocks are the same kind of array).
template class TXLSChunkPool<std::array<std::uint32_t, 256>, 0, 3>;
template class TXLSChunkPool<std::array<std::uint32_t, 16>, 2, 16>;
template class TXLSChunkPool<TXLSCellRef, 4, 18>;

// ---------------------------------------------------------------------------------------------

TXLSCellHeap::TXLSCellHeap(IXLSWorksheet& sheet) : FSheet(sheet) {}

TXLSCellHeap::~TXLSCellHeap() {
    // Texts go back to the workbook's string table, unless the workbook itself is going, in which
    // case the table goes too and nobody could see the difference.
    TXLSWorkbook& book = FSheet.Workbook();
    if (!book.Destroying()) {
        TXLSStringTable& strings = book.StringTable();
        ForEachCell([&](TXLSCellRef& cell) {
            if (cell.Kind() == TXLSCellKind::ckText) {
                strings.ReleaseString(cell.SSTIndex());
            }
        });
    }
}

TXLSCellHeap::CellBlock* TXLSCellHeap::FindBlock(int row, int col) const {
    const int key = BlockKey(row, col);
    if (key == FLastBlockKey) {
        return FLastBlock;
    }
    if (FPages == nullptr) {
        return nullptr;
    }
    const std::uint32_t pageNo = (*FPages)[static_cast<std::size_t>(row >> 8)];
    if (pageNo == None) {
        return nullptr;
    }
    const std::uint32_t entry = FRowPages[pageNo][static_cast<std::size_t>(row & 255)];
    if (entry == None) {
        return nullptr;
    }
    const int place = col >> BlockBits;
    std::uint32_t blockNo = None;
    if (IsSole(entry)) {
        if (SolePlace(entry) == place) {
            blockNo = entry & SoleNumberMask;
        }
    } else {
        blockNo = FColTables[entry][static_cast<std::size_t>(place)];
    }
    if (blockNo == None) {
        return nullptr;
    }
    // Pool entries never move, so the memo may keep the block itself.
    FLastBlockKey = key;
    FLastBlock = const_cast<CellBlock*>(&FBlocks[blockNo]);
    return FLastBlock;
}

std::uint32_t TXLSCellHeap::CellNumber(int row, int col) const {
    const CellBlock* block = FindBlock(row, col);
    if (block == nullptr) {
        return None;
    }
    return (*block)[static_cast<std::size_t>(col & (BlockSize - 1))];
}

TXLSCellRef* TXLSCellHeap::FindCell(int row, int col) const {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return nullptr;
    }
    const std::uint32_t n = CellNumber(row, col);
    // The pools hand out stable records; lookups through a const store still give the record.
    return n == None ? nullptr : const_cast<TXLSCellRef*>(&FCells[n]);
}

TXLSCellRef* TXLSCellHeap::ForceCellImpl(int row, int col, bool inheritXF) {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return nullptr;
    }
    // The memo answers most calls (the reader stores a row's cells left to right), without a call.
    CellBlock* block = BlockKey(row, col) == FLastBlockKey ? FLastBlock : FindBlock(row, col);
    if (block == nullptr) {
        block = MakeBlock(row, col);
    }
    std::uint32_t& cellNo = (*block)[static_cast<std::size_t>(col & (BlockSize - 1))];
    if (cellNo != None) {
        return &FCells[cellNo];
    }
    TXLSCellRef& cell = *NewCell(cellNo, row, col);
    if (inheritXF) {
        // A new cell takes the column's format, else the row's, as its own (its effective
        // format, the record having none yet), and counts one use of it.
        const int colXF = FSheet.Columns().ColumnXF(col);
        const int xf = colXF != 0 ? colXF : FSheet.Rows().RowXF(row);
        cell.XF = xf;
        if (xf > 0) {
            FSheet.Workbook().XFList().ChangeUsage(-1, xf);
        }
    }
    if (FRowCount < 1 || FColCount < 1 || row < FFirstRow || row > FLastRow || col < FFirstCol ||
        col > FLastCol) {
        WidenBounds(row, col);
    }
    if (FLiveMergedAreas > 0) {
        MarkNewCellMerged(cell);
    }
    return &cell;
}

TXLSCellHeap::CellBlock* TXLSCellHeap::MakeBlock(int row, int col) {
    if (FPages == nullptr) {
        FPages = std::make_unique<std::array<std::uint32_t, 256>>();
    }
    std::uint32_t& pageNo = (*FPages)[static_cast<std::size_t>(row >> 8)];
    if (pageNo == None) {
        pageNo = FRowPages.Add();
    }
    // The row has no block at this place (FindBlock said so).
    std::uint32_t& entry = FRowPages[pageNo][static_cast<std::size_t>(row & 255)];
    const int place = col >> BlockBits;
    CellBlock* block = nullptr;
    const std::uint32_t blockNo = FBlocks.Add(&block);
    if (entry == None) {
        entry = SoleBlock | static_cast<std::uint32_t>(place) << SolePlaceShift | blockNo;
    } else {
        if (IsSole(entry)) {
            // A second block: the row's first block moves into a column table of its own.
            const std::uint32_t tableNo = FColTables.Add();
            FColTables[tableNo][static_cast<std::size_t>(SolePlace(entry))] =
                entry & SoleNumberMask;
            entry = tableNo;
        }
        FColTables[entry][static_cast<std::size_t>(place)] = blockNo;
    }
    FLastBlockKey = BlockKey(row, col);
    FLastBlock = block;
    return block;
}

void TXLSCellHeap::WidenBounds(int row, int col) {
    // Two tests in this order, so the first record sets both ends whatever they held before.
    if (row < FFirstRow || FRowCount == 0) {
        FFirstRow = row;
        FRowCount = FLastRow - row + 1;
    }
    if (row > FLastRow || FRowCount == 0 || FRowCount < 1) {
        FLastRow = row;
        FRowCount = row - FFirstRow + 1;
    }
    if (col < FFirstCol || FColCount == 0) {
        FFirstCol = col;
        FColCount = FLastCol - col + 1;
    }
    if (col > FLastCol || FColCount == 0 || FColCount < 1) {
        FLastCol = col;
        FColCount = col - FFirstCol + 1;
    }
}

TXLSArea TXLSCellHeap::UsedArea() const {
    if (FRowCount <= 0 || FColCount <= 0) {
        return {0, 0, 0, 0};
    }
    return {FFirstRow, FFirstCol, FLastRow, FLastCol};
}

// ---------------------------------------------------------------------------------------------
// Formulas and comments

std::uint32_t TXLSCellHeap::AddFormula(TXLSFormulaPtr formula) {
    if (FFormulas.empty()) {
        FFormulas.emplace_back(); // slot 0 stands for "none"
    }
    if (!FFreeFormulaSlots.empty()) {
        const std::uint32_t slot = FFreeFormulaSlots.back();
        FFreeFormulaSlots.pop_back();
        FFormulas[slot] = std::move(formula);
        return slot;
    }
    FFormulas.push_back(std::move(formula));
    return static_cast<std::uint32_t>(FFormulas.size() - 1);
}

void TXLSCellHeap::FreeFormula(TXLSCellRef& cell) {
    const std::uint32_t slot = cell.FValue.FormulaSlot;
    if (slot != 0 && slot < FFormulas.size() && FFormulas[slot] != nullptr) {
        FFormulas[slot].reset();
        FFreeFormulaSlots.push_back(slot);
    }
    cell.FValue.FormulaSlot = 0;
}

TXLSCompiledFormula* TXLSCellHeap::Formula(const TXLSCellRef& cell) const {
    if (cell.Kind() != TXLSCellKind::ckFormula) {
        return nullptr;
    }
    const std::uint32_t slot = cell.FValue.FormulaSlot;
    return slot < FFormulas.size() ? FFormulas[slot].get() : nullptr;
}

TXLSComment* TXLSCellHeap::FindComment(int row, int col) const {
    const TXLSCellRef* cell = FindCell(row, col);
    if (cell == nullptr || !cell->HasComment()) {
        return nullptr;
    }
    const auto it =
        FComments.find(static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col));
    return it != FComments.end() ? it->second.get() : nullptr;
}

TXLSComment* TXLSCellHeap::ForceComment(int row, int col) {
    TXLSCellRef* cell = ForceCell(row, col);
    if (cell == nullptr) {
        return nullptr;
    }
    auto& comment =
        FComments[static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col)];
    if (comment == nullptr) {
        comment = std::make_unique<TXLSComment>();
        cell->SetFlag(TXLSCellRef::CommentBit, true);
    }
    return comment.get();
}

void TXLSCellHeap::FreeComment(TXLSCellRef& cell) {
    if (cell.HasComment()) {
        FComments.erase(static_cast<std::uint32_t>(cell.Row) << 8 | cell.Col);
        cell.SetFlag(TXLSCellRef::CommentBit, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Merged areas
//
// The areas are kept as rectangles. The live areas never overlap: a new area is first widened
// until no live area crosses its border, so it holds every live area it touches, which it then
// replaces. The index files each live area under the row spans that make up its rows, for point
// lookups and for finding the areas a new one touches. The cells that exist inside an area carry
// its flags (merged, master), and a cell created inside an area later gets them on creation, so
// reads and writes ask the record alone. An area costs a few index entries and the cells that
// exist in it, never its number of rows, columns or cells.

template <class F> void TXLSCellHeap::ForEachRowSpan(int firstRow, int lastRow, F&& f) {
    // Bottom-up over the tree numbered as a heap (the root 1, the children of n at 2n and 2n + 1,
    // row r at XLSRowCount + r), with the half-open row range [lo, hi).
    unsigned lo = static_cast<unsigned>(firstRow) + XLSRowCount;
    unsigned hi = static_cast<unsigned>(lastRow) + XLSRowCount + 1;
    const auto visit = [&](unsigned node) {
        const int level = static_cast<int>(std::bit_width(node)) - 1;
        f(level, static_cast<int>(node - (1u << level)));
    };
    for (; lo < hi; lo >>= 1, hi >>= 1) {
        if ((lo & 1) != 0) {
            visit(lo++);
        }
        if ((hi & 1) != 0) {
            visit(--hi);
        }
    }
}

int TXLSCellHeap::FindAreaIndex(int row, int col) const {
    if (FMergeIndex == nullptr || FLiveMergedAreas == 0) {
        return -1;
    }
    const auto& entries = FMergeIndex->Entries;
    for (int level = 0; level < MergeLevels; ++level) {
        if (FMergeIndex->LevelCount[static_cast<std::size_t>(level)] == 0) {
            continue;
        }
        // The one area of this level's span over the row that may hold the column: the last
        // one starting at or before it.
        const int span = row >> (MergeLevels - 1 - level);
        auto it = entries.upper_bound(MergeKey(level, span, col));
        if (it == entries.begin()) {
            continue;
        }
        --it;
        if (it->first >> 8 != MergeKey(level, span, 0) >> 8) {
            continue;
        }
        if (col <= FMergedAreas[it->second].Area.LastCol) {
            return static_cast<int>(it->second);
        }
    }
    return -1;
}

std::vector<std::uint32_t> TXLSCellHeap::IntersectingAreas(const TXLSArea& area) {
    std::vector<std::uint32_t> found;
    if (FMergeIndex == nullptr || FLiveMergedAreas == 0) {
        return found;
    }
    ++FSearchStamp;
    const auto& entries = FMergeIndex->Entries;
    for (int level = 0; level < MergeLevels; ++level) {
        if (FMergeIndex->LevelCount[static_cast<std::size_t>(level)] == 0) {
            continue;
        }
        // The spans of this level over the area's rows hold areas that share rows with it.
        const int shift = MergeLevels - 1 - level;
        const auto last = entries.upper_bound(MergeKey(level, area.LastRow >> shift, XLSMaxCol));
        for (auto it = entries.lower_bound(MergeKey(level, area.FirstRow >> shift, 0)); it != last;
             ++it) {
            TMergedArea& other = FMergedAreas[it->second];
            if (other.Area.LastCol >= area.FirstCol && other.Area.FirstCol <= area.LastCol &&
                other.Seen != FSearchStamp) {
                other.Seen = FSearchStamp;
                found.push_back(it->second);
            }
        }
    }
    return found;
}

bool TXLSCellHeap::FindMergedArea(int row, int col, TXLSArea& area) const {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return false;
    }
    const int index = FindAreaIndex(row, col);
    if (index < 0) {
        return false;
    }
    area = FMergedAreas[static_cast<std::size_t>(index)].Area;
    return true;
}

std::vector<TXLSArea> TXLSCellHeap::MergedAreas() const {
    std::vector<TXLSArea> areas;
    for (const TMergedArea& a : FMergedAreas) {
        if (a.Live) {
            areas.push_back(a.Area);
        }
    }
    return areas;
}

void TXLSCellHeap::AddMergedArea(const TXLSArea& area) {
    if (FMergeIndex == nullptr) {
        FMergeIndex = std::make_unique<TMergeIndex>();
    }
    const auto index = static_cast<std::uint32_t>(FMergedAreas.size());
    FMergedAreas.push_back({area, true, 0});
    ++FLiveMergedAreas;
    ForEachRowSpan(area.FirstRow, area.LastRow, [&](int level, int span) {
        FMergeIndex->Entries.emplace(MergeKey(level, span, area.FirstCol), index);
        ++FMergeIndex->LevelCount[static_cast<std::size_t>(level)];
    });
    // The area's cells count as used, as they would if every one of them had a record.
    WidenBounds(area.FirstRow, area.FirstCol);
    WidenBounds(area.LastRow, area.LastCol);
}

void TXLSCellHeap::RemoveMergedArea(std::uint32_t index) {
    TMergedArea& old = FMergedAreas[index];
    if (!old.Live) {
        return;
    }
    old.Live = false;
    --FLiveMergedAreas;
    ForEachRowSpan(old.Area.FirstRow, old.Area.LastRow, [&](int level, int span) {
        FMergeIndex->Entries.erase(MergeKey(level, span, old.Area.FirstCol));
        --FMergeIndex->LevelCount[static_cast<std::size_t>(level)];
    });
}

void TXLSCellHeap::MarkNewCellMerged(TXLSCellRef& cell) {
    const int index = FindAreaIndex(cell.Row, cell.Col);
    if (index < 0) {
        return;
    }
    const TXLSArea& area = FMergedAreas[static_cast<std::size_t>(index)].Area;
    cell.SetFlag(TXLSCellRef::MergedBit, true);
    cell.SetFlag(TXLSCellRef::MasterBit, cell.Row == area.FirstRow && cell.Col == area.FirstCol);
}

void TXLSCellHeap::MergeArea(int firstRow, int firstCol, int lastRow, int lastCol, bool across) {
    TXLSArea area{std::clamp(firstRow, 0, XLSMaxRow), std::clamp(firstCol, 0, XLSMaxCol),
                  std::clamp(lastRow, 0, XLSMaxRow), std::clamp(lastCol, 0, XLSMaxCol)};
    if (area.FirstRow > area.LastRow || area.FirstCol > area.LastCol) {
        return;
    }
    std::vector<std::uint32_t> swallowed;
    if (FLiveMergedAreas > 0) {
        // An area inside a live area widens to exactly that area (live areas do not overlap),
        // and merging it again changes nothing.
        const int holder = FindAreaIndex(area.FirstRow, area.FirstCol);
        if (holder >= 0 && !across) {
            const TXLSArea& outer = FMergedAreas[static_cast<std::size_t>(holder)].Area;
            if (outer.FirstRow <= area.FirstRow && outer.FirstCol <= area.FirstCol &&
                outer.LastRow >= area.LastRow && outer.LastCol >= area.LastCol) {
                return;
            }
        }
        // Widen until no live area crosses the border: the area then holds every live area
        // it touches.
        for (;;) {
            swallowed = IntersectingAreas(area);
            TXLSArea grown = area;
            for (const std::uint32_t index : swallowed) {
                const TXLSArea& other = FMergedAreas[index].Area;
                grown.FirstRow = std::min(grown.FirstRow, other.FirstRow);
                grown.FirstCol = std::min(grown.FirstCol, other.FirstCol);
                grown.LastRow = std::max(grown.LastRow, other.LastRow);
                grown.LastCol = std::max(grown.LastCol, other.LastCol);
            }
            if (grown == area) {
                break;
            }
            area = grown;
        }
        for (const std::uint32_t index : swallowed) {
            RemoveMergedArea(index);
        }
    }
    // Masters keep their value; every other cell is emptied, except one that is still a
    // non-master of an earlier area (its value could not be seen anyway).
    ForEachCellIn(area, [&](TXLSCellRef& cell) {
        const bool master = cell.Col == area.FirstCol && (across || cell.Row == area.FirstRow);
        if (!master && !cell.MergedAway()) {
            FSheet.ClearValue(cell);
        }
        cell.SetFlag(TXLSCellRef::MergedBit, true);
        cell.SetFlag(TXLSCellRef::MasterBit, master);
    });
    if (across) {
        for (int row = area.FirstRow; row <= area.LastRow; ++row) {
            AddMergedArea({row, area.FirstCol, row, area.LastCol});
        }
    } else {
        AddMergedArea(area);
    }
}

void TXLSCellHeap::UnmergeArea(int row, int col) {
    TXLSArea area;
    if (!FindMergedArea(row, col, area) || area.FirstRow != row || area.FirstCol != col) {
        return;
    }
    RemoveMergedArea(static_cast<std::uint32_t>(FindAreaIndex(row, col)));
    ForEachCellIn(area, [](TXLSCellRef& cell) {
        cell.SetFlag(TXLSCellRef::MergedBit, false);
        cell.SetFlag(TXLSCellRef::MasterBit, false);
    });
}

std::size_t TXLSCellHeap::MemoryUsed() const {
    std::size_t bytes =
        sizeof(*this) + FRowPages.Bytes() + FColTables.Bytes() + FBlocks.Bytes() + FCells.Bytes();
    if (FPages != nullptr) {
        bytes += sizeof(*FPages);
    }
    bytes += FFormulas.capacity() * sizeof(TXLSFormulaPtr) +
             FFreeFormulaSlots.capacity() * sizeof(std::uint32_t);
    bytes += FMergedAreas.capacity() * sizeof(TMergedArea);
    if (FMergeIndex != nullptr) {
        // A map node holds its key, value and three links and a colour, rounded by the allocator.
        constexpr std::size_t nodeBytes = 48;
        bytes += sizeof(TMergeIndex) + FMergeIndex->Entries.size() * nodeBytes;
    }
    return bytes;
}

} // namespace xls
