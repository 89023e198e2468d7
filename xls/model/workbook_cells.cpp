// The cell store of a worksheet: the four-level table, record creation and used bounds, formula
// slots, comments and merged areas.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

#include <algorithm>

namespace xls {

static_assert(sizeof(TXLSCellRef) == 16, "a cell record must stay at 16 bytes");

template <class T, int MinBits, int MaxBits>
void TXLSCellHeap::TPool<T, MinBits, MaxBits>::StartChunk() {
    const std::size_t chunk = chunks_.size();
    chunks_.push_back(MakeZeroedArray<T>(ChunkSize(chunk)));
    next_ = &chunks_.back()[0];
    room_ = ChunkSize(chunk);
}

// The store's pools (column tables and cell blocks are the same kind of array).
template class TXLSCellHeap::TPool<TXLSCellHeap::RowPage, 0, 3>;
template class TXLSCellHeap::TPool<TXLSCellHeap::CellBlock, 2, 16>;
template class TXLSCellHeap::TPool<TXLSCellRef, 4, 18>;

// ---------------------------------------------------------------------------------------------

TXLSCellHeap::TXLSCellHeap(IXLSWorksheet& sheet) : sheet_(sheet) {}

TXLSCellHeap::~TXLSCellHeap() {
    // Texts go back to the workbook's string table, unless the workbook itself is going, in which
    // case the table goes too and nobody could see the difference.
    TXLSWorkbook& book = sheet_.Workbook();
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
    const int key = row * BlocksPerRow + (col >> BlockBits);
    if (key == lastBlockKey_) {
        return lastBlock_;
    }
    const std::uint32_t pageNo = pages_[static_cast<std::size_t>(row >> 8)];
    if (pageNo == None) {
        return nullptr;
    }
    const std::uint32_t entry = rowPages_[pageNo][static_cast<std::size_t>(row & 255)];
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
        blockNo = colTables_[entry][static_cast<std::size_t>(place)];
    }
    if (blockNo == None) {
        return nullptr;
    }
    // Pool entries never move, so the memo may keep the block itself.
    lastBlockKey_ = key;
    lastBlock_ = const_cast<CellBlock*>(&blocks_[blockNo]);
    return lastBlock_;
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
    return n == None ? nullptr : const_cast<TXLSCellRef*>(&cells_[n]);
}

TXLSCellRef* TXLSCellHeap::ForceCellImpl(int row, int col, bool inheritXF) {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return nullptr;
    }
    // The memo answers most calls (the reader stores a row's cells left to right), without a call.
    CellBlock* block =
        row * BlocksPerRow + (col >> BlockBits) == lastBlockKey_ ? lastBlock_ : FindBlock(row, col);
    if (block == nullptr) {
        block = MakeBlock(row, col);
    }
    std::uint32_t& cellNo = (*block)[static_cast<std::size_t>(col & (BlockSize - 1))];
    if (cellNo != None) {
        return &cells_[cellNo];
    }
    TXLSCellRef& cell = *NewCell(cellNo, row, col);
    if (inheritXF) {
        // A new cell takes the column's format, else the row's, as its own (its effective
        // format, the record having none yet), and counts one use of it.
        const int colXF = sheet_.Columns().ColumnXF(col);
        const int xf = colXF != 0 ? colXF : sheet_.Rows().RowXF(row);
        cell.XF = xf;
        if (xf > 0) {
            sheet_.Workbook().XFList().ChangeUsage(-1, xf);
        }
    }
    if (rowCount_ < 1 || colCount_ < 1 || row < firstRow_ || row > lastRow_ || col < firstCol_ ||
        col > lastCol_) {
        WidenBounds(row, col);
    }
    if (liveMergedAreas_ > 0) {
        MarkNewCellMerged(cell);
    }
    return &cell;
}

TXLSCellHeap::CellBlock* TXLSCellHeap::MakeBlock(int row, int col) {
    std::uint32_t& pageNo = pages_[static_cast<std::size_t>(row >> 8)];
    if (pageNo == None) {
        pageNo = rowPages_.Add();
    }
    // The row has no block at this place (FindBlock said so).
    std::uint32_t& entry = rowPages_[pageNo][static_cast<std::size_t>(row & 255)];
    const int place = col >> BlockBits;
    CellBlock* block = nullptr;
    const std::uint32_t blockNo = blocks_.Add(&block);
    if (entry == None) {
        entry = SoleBlock | static_cast<std::uint32_t>(place) << SolePlaceShift | blockNo;
    } else {
        if (IsSole(entry)) {
            // A second block: the row's first block moves into a column table of its own.
            const std::uint32_t tableNo = colTables_.Add();
            colTables_[tableNo][static_cast<std::size_t>(SolePlace(entry))] =
                entry & SoleNumberMask;
            entry = tableNo;
        }
        colTables_[entry][static_cast<std::size_t>(place)] = blockNo;
    }
    lastBlockKey_ = row * BlocksPerRow + (col >> BlockBits);
    lastBlock_ = block;
    return block;
}

void TXLSCellHeap::WidenBounds(int row, int col) {
    // Two tests in this order, so the first record sets both ends whatever they held before.
    if (row < firstRow_ || rowCount_ == 0) {
        firstRow_ = row;
        rowCount_ = lastRow_ - row + 1;
    }
    if (row > lastRow_ || rowCount_ == 0 || rowCount_ < 1) {
        lastRow_ = row;
        rowCount_ = row - firstRow_ + 1;
    }
    if (col < firstCol_ || colCount_ == 0) {
        firstCol_ = col;
        colCount_ = lastCol_ - col + 1;
    }
    if (col > lastCol_ || colCount_ == 0 || colCount_ < 1) {
        lastCol_ = col;
        colCount_ = col - firstCol_ + 1;
    }
}

TXLSArea TXLSCellHeap::UsedArea() const {
    if (rowCount_ <= 0 || colCount_ <= 0) {
        return {0, 0, 0, 0};
    }
    return {firstRow_, firstCol_, lastRow_, lastCol_};
}

// ---------------------------------------------------------------------------------------------
// Formulas and comments

std::uint32_t TXLSCellHeap::AddFormula(TXLSFormulaPtr formula) {
    if (formulas_.empty()) {
        formulas_.emplace_back(); // slot 0 stands for "none"
    }
    if (!freeFormulaSlots_.empty()) {
        const std::uint32_t slot = freeFormulaSlots_.back();
        freeFormulaSlots_.pop_back();
        formulas_[slot] = std::move(formula);
        return slot;
    }
    formulas_.push_back(std::move(formula));
    return static_cast<std::uint32_t>(formulas_.size() - 1);
}

void TXLSCellHeap::FreeFormula(TXLSCellRef& cell) {
    const std::uint32_t slot = cell.value_.FormulaSlot;
    if (slot != 0 && slot < formulas_.size() && formulas_[slot] != nullptr) {
        formulas_[slot].reset();
        freeFormulaSlots_.push_back(slot);
    }
    cell.value_.FormulaSlot = 0;
}

TXLSCompiledFormula* TXLSCellHeap::Formula(const TXLSCellRef& cell) const {
    if (cell.Kind() != TXLSCellKind::ckFormula) {
        return nullptr;
    }
    const std::uint32_t slot = cell.value_.FormulaSlot;
    return slot < formulas_.size() ? formulas_[slot].get() : nullptr;
}

TXLSComment* TXLSCellHeap::FindComment(int row, int col) const {
    const TXLSCellRef* cell = FindCell(row, col);
    if (cell == nullptr || !cell->HasComment()) {
        return nullptr;
    }
    const auto it =
        comments_.find(static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col));
    return it != comments_.end() ? it->second.get() : nullptr;
}

TXLSComment* TXLSCellHeap::ForceComment(int row, int col) {
    TXLSCellRef* cell = ForceCell(row, col);
    if (cell == nullptr) {
        return nullptr;
    }
    auto& comment =
        comments_[static_cast<std::uint32_t>(row) << 8 | static_cast<std::uint32_t>(col)];
    if (comment == nullptr) {
        comment = std::make_unique<TXLSComment>();
        cell->SetFlag(TXLSCellRef::CommentBit, true);
    }
    return comment.get();
}

void TXLSCellHeap::FreeComment(TXLSCellRef& cell) {
    if (cell.HasComment()) {
        comments_.erase(static_cast<std::uint32_t>(cell.Row) << 8 | cell.Col);
        cell.SetFlag(TXLSCellRef::CommentBit, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Merged areas
//
// The areas are kept as rectangles. The live areas never overlap: a new area is first widened
// until no live area crosses its border, so it holds every live area it touches, which it then
// replaces. Each column keeps the row intervals of the live areas over it, for point lookups and
// for finding the areas a new one touches. The cells that exist inside an area carry its flags
// (merged, master), and a cell created inside an area later gets them on creation, so reads and
// writes ask the record alone. Costs go with the columns of an area and the cells that exist in
// it, never with its number of cells: one area over a whole sheet is 256 small entries.

int TXLSCellHeap::FindAreaIndex(int row, int col) const {
    if (mergeColumns_ == nullptr || liveMergedAreas_ == 0) {
        return -1;
    }
    const auto& intervals = (*mergeColumns_)[static_cast<std::size_t>(col)];
    auto it = intervals.upper_bound(row);
    if (it == intervals.begin()) {
        return -1;
    }
    --it;
    const TXLSArea& area = mergedAreas_[it->second].Area;
    return row <= area.LastRow ? static_cast<int>(it->second) : -1;
}

std::vector<std::uint32_t> TXLSCellHeap::IntersectingAreas(const TXLSArea& area) {
    std::vector<std::uint32_t> found;
    if (mergeColumns_ == nullptr || liveMergedAreas_ == 0) {
        return found;
    }
    ++searchStamp_;
    for (int col = area.FirstCol; col <= area.LastCol; ++col) {
        const auto& intervals = (*mergeColumns_)[static_cast<std::size_t>(col)];
        auto it = intervals.upper_bound(area.FirstRow);
        if (it != intervals.begin()) {
            --it; // the interval that starts at or above the first row may reach into the area
        }
        for (; it != intervals.end() && it->first <= area.LastRow; ++it) {
            TMergedArea& other = mergedAreas_[it->second];
            if (other.Area.LastRow >= area.FirstRow && other.Seen != searchStamp_) {
                other.Seen = searchStamp_;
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
    area = mergedAreas_[static_cast<std::size_t>(index)].Area;
    return true;
}

std::vector<TXLSArea> TXLSCellHeap::MergedAreas() const {
    std::vector<TXLSArea> areas;
    for (const TMergedArea& a : mergedAreas_) {
        if (a.Live) {
            areas.push_back(a.Area);
        }
    }
    return areas;
}

void TXLSCellHeap::AddMergedArea(const TXLSArea& area) {
    if (mergeColumns_ == nullptr) {
        mergeColumns_ = std::make_unique<TMergeColumns>();
    }
    const auto index = static_cast<std::uint32_t>(mergedAreas_.size());
    mergedAreas_.push_back({area, true, 0});
    ++liveMergedAreas_;
    for (int col = area.FirstCol; col <= area.LastCol; ++col) {
        (*mergeColumns_)[static_cast<std::size_t>(col)][area.FirstRow] = index;
    }
    // The area's cells count as used, as they would if every one of them had a record.
    WidenBounds(area.FirstRow, area.FirstCol);
    WidenBounds(area.LastRow, area.LastCol);
}

void TXLSCellHeap::RemoveMergedArea(std::uint32_t index) {
    TMergedArea& old = mergedAreas_[index];
    if (!old.Live) {
        return;
    }
    old.Live = false;
    --liveMergedAreas_;
    for (int col = old.Area.FirstCol; col <= old.Area.LastCol; ++col) {
        (*mergeColumns_)[static_cast<std::size_t>(col)].erase(old.Area.FirstRow);
    }
}

void TXLSCellHeap::MarkNewCellMerged(TXLSCellRef& cell) {
    const int index = FindAreaIndex(cell.Row, cell.Col);
    if (index < 0) {
        return;
    }
    const TXLSArea& area = mergedAreas_[static_cast<std::size_t>(index)].Area;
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
    if (liveMergedAreas_ > 0) {
        // An area inside a live area widens to exactly that area (live areas do not overlap),
        // and merging it again changes nothing.
        const int holder = FindAreaIndex(area.FirstRow, area.FirstCol);
        if (holder >= 0 && !across) {
            const TXLSArea& outer = mergedAreas_[static_cast<std::size_t>(holder)].Area;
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
                const TXLSArea& other = mergedAreas_[index].Area;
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
            sheet_.ClearValue(cell);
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
        sizeof(*this) + rowPages_.Bytes() + colTables_.Bytes() + blocks_.Bytes() + cells_.Bytes();
    bytes += formulas_.capacity() * sizeof(TXLSFormulaPtr) +
             freeFormulaSlots_.capacity() * sizeof(std::uint32_t);
    bytes += mergedAreas_.capacity() * sizeof(TMergedArea);
    if (mergeColumns_ != nullptr) {
        // A map node holds its key, value and three links and a colour, rounded by the allocator.
        constexpr std::size_t nodeBytes = 48;
        bytes += sizeof(TMergeColumns);
        for (const auto& intervals : *mergeColumns_) {
            bytes += intervals.size() * nodeBytes;
        }
    }
    return bytes;
}

} // namespace xls
