// The cell store of a worksheet: the four-level table, record creation and used bounds, formula
// slots, comments and merged areas.
#include "xls/model/workbook.h"

#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

#include <algorithm>

namespace xls {

static_assert(sizeof(TXLSCellRef) == 16, "a cell record must stay at 16 bytes");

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

std::uint32_t TXLSCellHeap::CellNumber(int row, int col) const {
    const std::uint32_t pageNo = pages_[static_cast<std::size_t>(row >> 8)];
    if (pageNo == None) {
        return None;
    }
    const std::uint32_t tableNo = rowPages_[pageNo][static_cast<std::size_t>(row & 255)];
    if (tableNo == None) {
        return None;
    }
    const std::uint32_t blockNo = colTables_[tableNo][static_cast<std::size_t>(col >> BlockBits)];
    if (blockNo == None) {
        return None;
    }
    return blocks_[blockNo][static_cast<std::size_t>(col & (BlockSize - 1))];
}

TXLSCellRef* TXLSCellHeap::FindCell(int row, int col) const {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return nullptr;
    }
    const std::uint32_t n = CellNumber(row, col);
    // The pools hand out stable records; lookups through a const store still give the record.
    return n == None ? nullptr : const_cast<TXLSCellRef*>(&cells_[n]);
}

TXLSCellRef* TXLSCellHeap::ForceCell(int row, int col) {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol) {
        return nullptr;
    }
    std::uint32_t& pageNo = pages_[static_cast<std::size_t>(row >> 8)];
    if (pageNo == None) {
        pageNo = rowPages_.Add();
    }
    std::uint32_t& tableNo = rowPages_[pageNo][static_cast<std::size_t>(row & 255)];
    if (tableNo == None) {
        tableNo = colTables_.Add();
    }
    std::uint32_t& blockNo = colTables_[tableNo][static_cast<std::size_t>(col >> BlockBits)];
    if (blockNo == None) {
        blockNo = blocks_.Add();
    }
    std::uint32_t& cellNo = blocks_[blockNo][static_cast<std::size_t>(col & (BlockSize - 1))];
    if (cellNo != None) {
        return &cells_[cellNo];
    }
    cellNo = cells_.Add();
    ++cellCount_;
    TXLSCellRef& cell = cells_[cellNo];
    cell.Row = static_cast<std::uint16_t>(row);
    cell.Col = static_cast<std::uint8_t>(col);
    // A new cell takes the column's format, else the row's, as its own, and counts one use of it.
    const int xf = sheet_.EffectiveXF(row, col);
    cell.XF = xf;
    if (xf > 0) {
        sheet_.Workbook().XFList().ChangeUsage(-1, xf);
    }
    WidenBounds(row, col);
    if (liveMergedAreas_ > 0) {
        MarkNewCellMerged(cell);
    }
    return &cell;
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
// replaces. Each row keeps the column spans of the live areas in it, sorted, for point lookups.
// The cells that exist inside an area carry its flags (merged, master), and a cell created inside
// an area later gets them on creation, so reads and writes ask the record alone.

const TXLSCellHeap::TMergeSpan* TXLSCellHeap::FindSpan(int row, int col) const {
    const TMergeRowPage* page = mergeRows_[static_cast<std::size_t>(row >> 8)].get();
    if (page == nullptr) {
        return nullptr;
    }
    const std::vector<TMergeSpan>& spans = (*page)[static_cast<std::size_t>(row & 255)];
    auto it = std::upper_bound(spans.begin(), spans.end(), col,
                               [](int c, const TMergeSpan& s) { return c < s.FirstCol; });
    if (it == spans.begin()) {
        return nullptr;
    }
    --it;
    return col <= it->LastCol ? &*it : nullptr;
}

bool TXLSCellHeap::FindMergedArea(int row, int col, TXLSArea& area) const {
    if (row < 0 || row > XLSMaxRow || col < 0 || col > XLSMaxCol || liveMergedAreas_ == 0) {
        return false;
    }
    const TMergeSpan* span = FindSpan(row, col);
    if (span == nullptr) {
        return false;
    }
    area = mergedAreas_[span->AreaIndex].Area;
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

// One widening step over the border cells: moves a side of the area out to the far side of a
// live area that crosses it. Columns first; rows only when no column moved.
bool TXLSCellHeap::WidenMergeArea(TXLSArea& area) const {
    bool moved = false;
    const auto reach = [&](int row, int col) {
        const TMergeSpan* span = FindSpan(row, col);
        if (span == nullptr) {
            return;
        }
        const TXLSArea& other = mergedAreas_[span->AreaIndex].Area;
        if (other.FirstCol < area.FirstCol) {
            area.FirstCol = other.FirstCol;
            moved = true;
        }
        if (other.LastCol > area.LastCol) {
            area.LastCol = other.LastCol;
            moved = true;
        }
        if (other.FirstRow < area.FirstRow) {
            area.FirstRow = other.FirstRow;
            moved = true;
        }
        if (other.LastRow > area.LastRow) {
            area.LastRow = other.LastRow;
            moved = true;
        }
    };
    for (int row = area.FirstRow; row <= area.LastRow && !moved; ++row) {
        reach(row, area.FirstCol);
        reach(row, area.LastCol);
    }
    for (int col = area.FirstCol; col <= area.LastCol && !moved; ++col) {
        reach(area.FirstRow, col);
        reach(area.LastRow, col);
    }
    return moved;
}

void TXLSCellHeap::AddMergedArea(const TXLSArea& area) {
    const auto index = static_cast<std::uint32_t>(mergedAreas_.size());
    mergedAreas_.push_back({area, true});
    ++liveMergedAreas_;
    for (int row = area.FirstRow; row <= area.LastRow; ++row) {
        auto& page = mergeRows_[static_cast<std::size_t>(row >> 8)];
        if (page == nullptr) {
            page = std::make_unique<TMergeRowPage>();
        }
        std::vector<TMergeSpan>& spans = (*page)[static_cast<std::size_t>(row & 255)];
        const TMergeSpan span{static_cast<std::uint8_t>(area.FirstCol),
                              static_cast<std::uint8_t>(area.LastCol), index};
        const auto at = std::upper_bound(
            spans.begin(), spans.end(), span,
            [](const TMergeSpan& a, const TMergeSpan& b) { return a.FirstCol < b.FirstCol; });
        spans.insert(at, span);
    }
    // The area's cells count as used, as they would if every one of them had a record.
    WidenBounds(area.FirstRow, area.FirstCol);
    WidenBounds(area.LastRow, area.LastCol);
}

void TXLSCellHeap::RemoveMergedAreasIn(const TXLSArea& area) {
    for (int row = area.FirstRow; row <= area.LastRow; ++row) {
        TMergeRowPage* page = mergeRows_[static_cast<std::size_t>(row >> 8)].get();
        if (page == nullptr) {
            row |= 255; // no areas anywhere in this page of rows
            continue;
        }
        std::vector<TMergeSpan>& spans = (*page)[static_cast<std::size_t>(row & 255)];
        std::erase_if(spans, [&](const TMergeSpan& s) {
            if (s.FirstCol < area.FirstCol || s.LastCol > area.LastCol) {
                return false;
            }
            TMergedArea& old = mergedAreas_[s.AreaIndex];
            if (old.Live) {
                old.Live = false;
                --liveMergedAreas_;
            }
            return true;
        });
    }
}

void TXLSCellHeap::MarkNewCellMerged(TXLSCellRef& cell) {
    const TMergeSpan* span = FindSpan(cell.Row, cell.Col);
    if (span == nullptr) {
        return;
    }
    const TXLSArea& area = mergedAreas_[span->AreaIndex].Area;
    cell.SetFlag(TXLSCellRef::MergedBit, true);
    cell.SetFlag(TXLSCellRef::MasterBit, cell.Row == area.FirstRow && cell.Col == area.FirstCol);
}

void TXLSCellHeap::MergeArea(int firstRow, int firstCol, int lastRow, int lastCol, bool across) {
    TXLSArea area{std::clamp(firstRow, 0, XLSMaxRow), std::clamp(firstCol, 0, XLSMaxCol),
                  std::clamp(lastRow, 0, XLSMaxRow), std::clamp(lastCol, 0, XLSMaxCol)};
    if (area.FirstRow > area.LastRow || area.FirstCol > area.LastCol) {
        return;
    }
    if (liveMergedAreas_ > 0) {
        while (WidenMergeArea(area)) {
        }
        // Merging an area that is already merged as it stands changes nothing.
        TXLSArea existing;
        if (!across && FindMergedArea(area.FirstRow, area.FirstCol, existing) && existing == area) {
            return;
        }
        // Every live area inside is replaced by the new one.
        RemoveMergedAreasIn(area);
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
    RemoveMergedAreasIn(area);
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
    for (const auto& page : mergeRows_) {
        if (page != nullptr) {
            bytes += sizeof(TMergeRowPage);
            for (const auto& spans : *page) {
                bytes += spans.capacity() * sizeof(TMergeSpan);
            }
        }
    }
    return bytes;
}

} // namespace xls
