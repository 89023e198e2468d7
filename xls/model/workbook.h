// The in-memory workbook: the workbook and its sheet collection, the worksheets with their cell
// stores and row/column settings, and the ranges through which cell values go in and out.
//
// Ownership: the workbook (counted) owns its sheet collection, format list, shared string table,
// external sheet table, calculator and macro-project storage; the collection owns the sheets; each
// sheet owns its cell store, row and column lists, merged areas and whole-sheet range; each cell
// owns its compiled formula and comment. Ranges made by Item are counted and live as long as
// references to them; they must not outlive their workbook.
#pragma once

#include "xls/model/memory.h"
#include "xls/model/stringtable.h"
#include "xls/model/values.h"
#include "xls/model/vxlsxf.h"
#include "xls/model/xlsobject.h"
#include "xls/model/xlsresult.h"
#include "xls/read/xlsExtern.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xls {

class TXLSCalculator;
class TXLSCompiledFormula;
class TXLSExternSheet;
class TXLSFileStorage;
class TXLSXFList;
enum class TXLSMathFault : std::uint8_t; // xls/formula/xlsvalueops.h

class IXLSRange;
class IXLSWorkSheets;
class IXLSWorksheet;
class TXLSRange;
class TXLSWorkSheets;
class TXLSWorkbook;

inline constexpr int XLSRowCount = XLSMaxRow + 1;
inline constexpr int XLSColCount = XLSMaxCol + 1;

// A cell's compiled formula, owned by the cell (held in its store's formula slots). Code that
// destroys one includes xls/formula/formula.h.
using TXLSFormulaPtr = std::unique_ptr<TXLSCompiledFormula>;

// ---------------------------------------------------------------------------------------------
// Cell records

enum class TXLSCellKind : std::uint8_t {
    ckEmpty = 0,    // blank, cleared, or made only to carry a format or a comment
    ckText = 1,     // SSTIndex into the workbook's shared string table
    ckNumber = 2,   // Number
    ckDateTime = 3, // Number, stored from a date value
    ckFormula = 4,  // a compiled formula, evaluated on request
};

// One cell of a worksheet. Kept to 16 bytes because a sheet may hold hundreds of thousands of
// them: the value fields share storage (only the one of the current kind is meaningful), the kind
// and the merge/comment flags share a byte, and a formula is held by the store (the record keeps
// its slot number). Records never move once created, so pointers to them stay valid for the
// life of their sheet.
class TXLSCellRef {
    // The value comes first so that the record packs into 16 bytes.
    union TValue {
        double Number;
        std::int32_t SSTIndex;
        std::uint32_t FormulaSlot;
    };
    TValue value_{0.0};

public:
    TXLSCellKind Kind() const { return static_cast<TXLSCellKind>(bits_ & KindMask); }
    // Number of ckNumber and ckDateTime cells.
    double Number() const { return value_.Number; }
    // Shared-string index (1-based) of a ckText cell; -1 after the cell stopped being text.
    std::int32_t SSTIndex() const { return value_.SSTIndex; }
    // The cell belongs to a merged area.
    bool Merged() const { return (bits_ & MergedBit) != 0; }
    // The cell is the master (top-left, or first of its row when merged across) of its area.
    bool IsMergeMaster() const { return (bits_ & MasterBit) != 0; }
    // A cell of a merged area other than its master: reads Null, ignores values written to it.
    bool MergedAway() const { return (bits_ & (MergedBit | MasterBit)) == MergedBit; }
    bool HasComment() const { return (bits_ & CommentBit) != 0; }

    // XF index of the cell's own format; 0 = none (the column's or row's applies).
    std::int32_t XF = 0;
    std::uint16_t Row = 0;
    std::uint8_t Col = 0;

private:
    friend class TXLSCellHeap;
    friend class IXLSWorksheet;

    static constexpr std::uint8_t KindMask = 0x0F;
    static constexpr std::uint8_t MergedBit = 0x10;
    static constexpr std::uint8_t MasterBit = 0x20;
    static constexpr std::uint8_t CommentBit = 0x40;

    void SetKind(TXLSCellKind kind) {
        bits_ = static_cast<std::uint8_t>((bits_ & ~KindMask) | static_cast<std::uint8_t>(kind));
    }
    void SetFlag(std::uint8_t bit, bool on) {
        bits_ = static_cast<std::uint8_t>(on ? (bits_ | bit) : (bits_ & ~bit));
    }

    std::uint8_t bits_ = 0;
};

struct TXLSComment {
    std::u16string Text;
    bool Hidden = false; // only the writer reads it
};

// A rectangle of cells, 0-based and inclusive.
struct TXLSArea {
    int FirstRow = 0;
    int FirstCol = 0;
    int LastRow = 0;
    int LastCol = 0;
    friend bool operator==(const TXLSArea&, const TXLSArea&) = default;
};

// ---------------------------------------------------------------------------------------------
// The cell store of one worksheet.
//
// A four-level table: 256 row pages (row / 256) -> 256 rows (row % 256) -> 16 column blocks
// (column / 16) -> 16 cells (column % 16). Every level is allocated on first need and holds 32-bit
// numbers of entries in the next level's pool, so a lookup is four array steps with no search and
// the memory grows with the rows and 16-column blocks touched, not with the sheet's size. Records
// and levels come from chunked pools (no allocation per cell) and are never removed one by one.
//
// Merged areas are kept as rectangles: a whole-sheet area costs one entry per column, not a record
// per cell. Cells that exist inside an area carry its flags; cells created inside an area later get
// them on creation.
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
        if (static_cast<unsigned>(row) <= XLSMaxRow && col >= firstCol_ && col <= lastCol_ &&
            row * BlocksPerRow + (col >> BlockBits) == lastBlockKey_ && liveMergedAreas_ == 0) {
            std::uint32_t& cellNo = (*lastBlock_)[static_cast<std::size_t>(col & (BlockSize - 1))];
            return cellNo != None ? &cells_[cellNo] : NewCell(cellNo, row, col);
        }
        return ForceCellImpl(row, col, false);
    }

    // Used rows and columns: lowest and highest of any record ever created; counts 0 while empty.
    int FirstRow() const { return firstRow_; }
    int LastRow() const { return lastRow_; }
    int RowCount() const { return rowCount_; }
    int FirstCol() const { return firstCol_; }
    int LastCol() const { return lastCol_; }
    int ColCount() const { return colCount_; }
    // The used range, or A1 when the store is empty.
    TXLSArea UsedArea() const;
    std::size_t CellCount() const { return cellCount_; }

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
    static constexpr bool IsSole(std::uint32_t entry) { return (entry & SoleBlock) != 0; }
    static constexpr int SolePlace(std::uint32_t entry) {
        return static_cast<int>((entry >> SolePlaceShift) & (BlocksPerRow - 1));
    }

    // A pool that hands out stable, zero-initialised entries by 1-based number. Its chunks grow
    // from 1 << MinBits entries up to 1 << MaxBits and then stay at that size, so a sheet with a
    // handful of cells stays small and a big one wastes at most part of one chunk (whose pages
    // cost no memory until entries are handed out from them).
    template <class T, int MinBits, int MaxBits> class TPool {
    public:
        // A new entry's number; `entry`, when given, receives the entry.
        std::uint32_t Add(T** entry = nullptr) {
            if (room_ == 0) {
                StartChunk();
            }
            if (entry != nullptr) {
                *entry = next_;
            }
            ++next_;
            --room_;
            return ++count_;
        }
        T& operator[](std::uint32_t n) {
            const auto [chunk, offset] = Locate(n - 1);
            return chunks_[chunk][offset];
        }
        const T& operator[](std::uint32_t n) const {
            const auto [chunk, offset] = Locate(n - 1);
            return chunks_[chunk][offset];
        }
        std::uint32_t Count() const { return count_; }
        std::size_t Bytes() const {
            std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]);
            for (std::size_t i = 0; i < chunks_.size(); ++i) {
                bytes += ChunkSize(i) * sizeof(T);
            }
            return bytes;
        }
        // The first two chunks have 1 << MinBits entries and every later one as many as all
        // before it, up to 1 << MaxBits: the chunks up to any of them hold a power of two of
        // entries, so a sheet of 2^16 rows fills its row-sized pools exactly instead of touching
        // a new chunk (a huge page) for the last few entries.
        static constexpr std::uint32_t ChunkSize(std::size_t chunk) {
            return chunk == 0 ? (1u << MinBits)
                   : chunk <= static_cast<std::size_t>(MaxBits - MinBits)
                       ? (1u << (MinBits + static_cast<int>(chunk) - 1))
                       : (1u << MaxBits);
        }
        // Chunk and offset of the 0-based entry n0.
        static constexpr std::pair<std::size_t, std::size_t> Locate(std::uint32_t n0) {
            constexpr std::uint32_t growing = 1u << MaxBits;
            if (n0 < growing) {
                if (n0 < (1u << MinBits)) {
                    return {0, n0};
                }
                // n0 lies in [2^(width - 1), 2^width), the chunk that starts at 2^(width - 1).
                const auto width = static_cast<int>(std::bit_width(n0));
                return {static_cast<std::size_t>(width - MinBits), n0 - (1u << (width - 1))};
            }
            const std::uint32_t m = n0 - growing;
            return {static_cast<std::size_t>(MaxBits - MinBits + 1) + (m >> MaxBits),
                    m & ((1u << MaxBits) - 1u)};
        }

    private:
        // The last chunk is full (or there is none yet): the next one starts. Out of line (made
        // for the store's four pools in workbook_cells.cpp), so that adding an entry stays small
        // enough to be inlined where cells are stored.
        void StartChunk();

        std::vector<TXLSZeroedArray<T>> chunks_;
        std::uint32_t count_ = 0;
        // The next free entry of the last chunk and how many remain there: entries are handed out
        // in order, so adding one needs no division into chunks.
        T* next_ = nullptr;
        std::uint32_t room_ = 0;
    };

    // One merged area; areas that a later merge swallowed are no longer live.
    struct TMergedArea {
        TXLSArea Area;
        bool Live = true;
        std::uint32_t Seen = 0; // stamp of the last search that met it
    };
    // Per column, the live areas that cover it, by first row. Live areas never overlap, so in one
    // column they are disjoint row intervals.
    using TMergeColumns = std::array<std::map<int, std::uint32_t>, XLSColCount>;

    std::uint32_t CellNumber(int row, int col) const;
    TXLSCellRef* ForceCellImpl(int row, int col, bool inheritXF);
    // A new record for (row, column), its number put in the block's `slot`; no format, no bounds
    // or merge marks (the callers see to those).
    TXLSCellRef* NewCell(std::uint32_t& slot, int row, int col) {
        TXLSCellRef* created = nullptr;
        slot = cells_.Add(&created);
        ++cellCount_;
        created->Row = static_cast<std::uint16_t>(row);
        created->Col = static_cast<std::uint8_t>(col);
        return created;
    }
    // The cell block of (row, column) through the last block used, else through the table; null
    // when missing.
    CellBlock* FindBlock(int row, int col) const;
    // The missing block of (row, column), made with the levels above it; it becomes the memo.
    CellBlock* MakeBlock(int row, int col);
    TXLSCellRef& Record(std::uint32_t n) { return cells_[n]; }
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

    IXLSWorksheet& sheet_;
    std::array<std::uint32_t, 256> pages_{};
    TPool<RowPage, 0, 3> rowPages_;
    // The biggest chunks reach 4 MB, big enough to be backed by huge pages.
    TPool<ColTable, 2, 16> colTables_;
    TPool<CellBlock, 2, 16> blocks_;
    TPool<TXLSCellRef, 4, 18> cells_;
    std::size_t cellCount_ = 0;
    // The last cell block found or made, by row * 16 + column / 16: cells are mostly stored and
    // read row by row, columns ascending, so the next cell is usually in the same block. Blocks
    // never go away, so the memo stays right.
    mutable int lastBlockKey_ = -1;
    mutable CellBlock* lastBlock_ = nullptr;
    int firstRow_ = 0, lastRow_ = 0, rowCount_ = 0;
    int firstCol_ = 0, lastCol_ = 0, colCount_ = 0;

    std::vector<TXLSFormulaPtr> formulas_; // slot 0 unused
    std::vector<std::uint32_t> freeFormulaSlots_;
    std::unordered_map<std::uint32_t, std::unique_ptr<TXLSComment>> comments_; // row << 8 | col

    std::vector<TMergedArea> mergedAreas_;
    std::unique_ptr<TMergeColumns> mergeColumns_; // made with the first merged area
    std::size_t liveMergedAreas_ = 0;
    std::uint32_t searchStamp_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Row and column settings

// Unit conversions of row heights and column widths (halves round to the even neighbour).
std::uint16_t PointsToTwips(double points); // heights are first brought to a quarter point
float TwipsToPoints(int twips);             // RoundEven(twips / 5) / 4
std::uint16_t CharsToWidth(double chars);   // characters -> 1/256 character units (+ padding)
float WidthToChars(int width);              // stored width -> characters, two decimals

struct TXLSColumnInfo {
    std::uint16_t Width = 2340;
    std::int32_t XF = 15;
    bool Hidden = false;
};

// Column settings of one sheet: 256 slots and a default for columns without one. XF changes are
// usage-counted in the workbook's format list.
class TXLSColumnInfoList {
public:
    explicit TXLSColumnInfoList(TXLSXFList& xfList);

    // The reader's entry, once per column of a COLINFO record.
    void SetColumn(int col, int width, int xf, bool hidden);
    // SetColumn for every column of firstCol..lastCol, with the format uses moved in runs.
    void SetColumns(int firstCol, int lastCol, int width, int xf, bool hidden);
    void SetColumnXF(int col, int xf);
    void SetColumnWidth(int col, double chars);
    void SetColumnHidden(int col, bool hidden);
    void SetDefaultWidth(double chars);

    int ColumnXF(int col) const;
    bool ColumnHidden(int col) const;
    float ColumnWidth(int col) const;
    const TXLSColumnInfo* Find(int col) const;
    const TXLSColumnInfo& Default() const { return default_; }

    int FirstCol() const { return firstCol_; }
    int LastCol() const { return lastCol_; }
    int Count() const { return count_; }

private:
    TXLSColumnInfo* Force(int col);

    TXLSXFList& xfList_;
    // The slots in place (a column record often covers every column of a sheet): slot c holds
    // settings while used_ has bit c.
    std::array<TXLSColumnInfo, XLSColCount> slots_{};
    std::array<std::uint64_t, XLSColCount / 64> used_{};
    TXLSColumnInfo default_{2340, 0, false};
    std::uint16_t firstCol_ = 0, lastCol_ = 0, count_ = 0;
};

struct TXLSRowInfo {
    std::uint16_t Height = 255; // twips
    bool CustomHeight = false;
    bool HasXF = false;
    bool Hidden = false;
    std::int32_t XF = 15;
};

// Row settings of one sheet: pages of 64 rows, allocated on first need and listed up to the last
// one used, and a default for rows without an entry.
class TXLSRowInfoList {
public:
    explicit TXLSRowInfoList(TXLSXFList& xfList);

    // The reader's entry for each ROW record; no usage counting.
    void SetRow(int row, int heightTwips, bool hidden, bool hasXF, int xf, bool customHeight);
    void SetRowXF(int row, int xf);
    void SetRowHeight(int row, double points);
    void SetRowHidden(int row, bool hidden);
    void SetDefaultHeight(double points);

    const TXLSRowInfo* FindRow(int row) const;
    TXLSRowInfo* ForceRow(int row);
    int RowXF(int row) const;
    bool RowHidden(int row) const;
    float RowHeight(int row) const; // points; 0 when hidden
    const TXLSRowInfo& Default() const { return default_; }

    int FirstRow() const { return firstRow_; }
    int LastRow() const { return lastRow_; }
    int Count() const { return count_; }

private:
    // Small pages: most sheets use a few dozen rows, and each sheet's first page is cleared when
    // it is made.
    static constexpr int PageBits = 6;
    static constexpr int PageRows = 1 << PageBits;
    struct TPage {
        std::array<TXLSRowInfo, PageRows> Rows;
        std::array<bool, PageRows> Present{};
    };
    TXLSXFList& xfList_;
    std::vector<std::unique_ptr<TPage>> pages_; // row >> PageBits -> page
    TXLSRowInfo default_{255, true, false, false, 0};
    int firstRow_ = 0, lastRow_ = 0, count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// View, print and protection settings the reader stores (the writer's business otherwise).

struct TXLSSheetView {
    bool ShowGridlines = true;
    int FirstVisibleRow = 0;
    int FirstVisibleCol = 0;
    TXLSArea Selection{};
    int Zoom = 100;
};

struct TXLSPanes {
    bool Frozen = false;
    bool Split = false;
    int FrozenRows = 0;
    int FrozenCols = 0;
    int TopRow = 0;
    int LeftCol = 0;
    float SplitPoints = 0; // horizontal split position, points
    float SplitChars = 0;  // vertical split position, character widths
};

struct TXLSPageSetup {
    double LeftMargin = 0.75;
    double RightMargin = 0.75;
    double TopMargin = 1.0;
    double BottomMargin = 1.0;
    double HeaderMargin = 0.5;
    double FooterMargin = 0.5;
    bool CenterHorizontally = false;
    bool CenterVertically = false;
    bool PrintHeadings = false;
    bool PrintGridlines = false;
    int PaperSize = 0;
    int Zoom = 100;
    bool FitToPages = false;
    int FitToPagesWide = 1;
    int FitToPagesTall = 1;
    int Orientation = 2; // 1 portrait, 2 landscape as the SETUP record says
    std::u16string LeftHeader, CenterHeader, RightHeader;
    std::u16string LeftFooter, CenterFooter, RightFooter;
    std::vector<int> RowBreaks; // 0-based rows
    std::vector<int> ColBreaks; // 0-based columns
};

struct TXLSProtection {
    bool Protected = false;
    std::uint16_t PasswordHash = 0;
    bool HasPassword() const { return PasswordHash != 0; }
};

struct TXLSCustomHyperlink {
    std::uint8_t LinkKind = 3; // 0 URL, 1 plain address, 2 file, 3 location only
    int FirstRow = 0, LastRow = 0, FirstColumn = 0, LastColumn = 0;
    std::u16string Tooltip, Description, TargetFrame, Address, Location;
    int Index = 0; // 1-based position in the sheet's list
};

// ---------------------------------------------------------------------------------------------
// Ranges

// A rectangle of cells on one sheet; the way cell values go in and out.
class IXLSRange : public TXLSObject {
public:
    // A new counted one-cell range at (row, col), 1-based relative to this range's first cell;
    // none outside the sheet.
    virtual TXLSRef<IXLSRange> Item(int row, int col) = 0;
    // Stores a value into every cell of the range (an array value is spread over it).
    virtual void SetValue(const TXLSValue& value) = 0;
    // The value of a one-cell range, or an array of the cells' values.
    virtual TXLSValue Value() = 0;
    // The alignment constant of the first cell's effective format.
    virtual int HorizontalAlignment() = 0;

    virtual IXLSWorksheet& Sheet() const = 0;
    virtual TXLSArea Area() const = 0;

protected:
    using TXLSObject::TXLSObject;
};

class TXLSRange final : public IXLSRange {
public:
    // Coordinates are clamped to the sheet.
    TXLSRange(IXLSWorksheet& sheet, int firstRow, int firstCol, int lastRow, int lastCol,
              bool counted);

    TXLSRef<IXLSRange> Item(int row, int col) override;
    void SetValue(const TXLSValue& value) override;
    TXLSValue Value() override;
    int HorizontalAlignment() override;
    IXLSWorksheet& Sheet() const override { return *sheet_; }
    TXLSArea Area() const override { return {firstRow_, firstCol_, lastRow_, lastCol_}; }

    // A caller reading a sheet cell by cell makes and drops one range per cell: the memory of
    // freed ranges is kept in a small per-thread stock and handed out again.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    IXLSWorksheet* sheet_;
    std::uint16_t firstRow_, lastRow_;
    std::uint8_t firstCol_, lastCol_;
};

// ---------------------------------------------------------------------------------------------
// Worksheets

// One worksheet (a plain, uncounted class despite its name), owned by its sheet collection.
class IXLSWorksheet final : public TXLSObject {
public:
    IXLSWorksheet(TXLSWorkbook& book, int position, std::u16string name, int id);
    ~IXLSWorksheet() override;

    TXLSWorkbook& Workbook() const { return *book_; }
    int Position() const { return position_; } // 1-based
    const std::u16string& Name() const { return name_; }
    // Stores the name when it is valid for this sheet; otherwise the old name stays.
    void SetName(std::u16string_view name);
    int Id() const { return id_; }
    bool Selected() const { return selected_; }
    void SetSelected(bool selected) { selected_ = selected; }
    // Selects this sheet alone (when not yet selected) and makes it the active sheet.
    void Activate();
    // Records this sheet's position - 1 as the workbook's first visible sheet.
    void MarkFirstVisible();

    // The whole-sheet range A1:IV65536 (uncounted; belongs to the sheet).
    TXLSRef<IXLSRange> Cells();
    TXLSRange& CellsRange() { return cells_; }
    // A new counted range over an area (0-based, clamped to the sheet).
    TXLSRef<IXLSRange> Range(int firstRow, int firstCol, int lastRow, int lastCol);

    TXLSCellHeap& CellHeap() { return heap_; }
    const TXLSCellHeap& CellHeap() const { return heap_; }
    TXLSColumnInfoList& Columns() { return columns_; }
    const TXLSColumnInfoList& Columns() const { return columns_; }
    TXLSRowInfoList& Rows() { return rows_; }
    const TXLSRowInfoList& Rows() const { return rows_; }

    // Cell formats (0-based coordinates).
    int EffectiveXF(int row, int col, bool* own = nullptr) const;
    void SetCellXF(int row, int col, int xf);
    void SetCellFormula(int row, int col, TXLSFormulaPtr formula);
    void SetDefaultRowHeight(double points);
    void SetDefaultColumnWidth(double chars);

    // Cell values.
    void VariantToCell(TXLSCellRef& cell, const TXLSValue& value);
    [[nodiscard]] int CellToVariant(const TXLSCellRef& cell, TXLSValue& value);
    TXLSValue CellValue(const TXLSCellRef& cell);
    TXLSValue CellFormulaText(const TXLSCellRef& cell);
    // The value a range reads at (row, col): Null for a missing cell, dates by the format.
    TXLSValue ReadValue(int row, int col);
    // The same for a record of this sheet's store, found already (a walk over the store).
    TXLSValue ReadValue(const TXLSCellRef& cell);
    // The same into `value`, whose text room is reused when the result is a text and it holds one
    // already (a walk that keeps one value for the text cells allocates only for longer texts).
    // Inline for numbers, dates and texts, the bulk of most sheets.
    void ReadValueInto(const TXLSCellRef& cell, TXLSValue& value);

    // The reader's direct road: exactly what setting the value of the one-cell range at (row, col)
    // and then SetCellXF (row, col, xf) do, without a range object. Texts given to StoreText are
    // stored as they are (as the value setter stores "'" followed by the text).
    void StoreValue(int row, int col, const TXLSValue& value, int xf);
    void StoreNumber(int row, int col, double number, int xf);
    void StoreText(int row, int col, std::u16string_view text, int xf);
    void StoreBlank(int row, int col, int xf);
    // SetCellFormula (when `formula` is not none), then SetCellXF, with one lookup.
    void StoreFormula(int row, int col, TXLSFormulaPtr formula, int xf);
    // StoreText for a text that may already sit in the workbook's string table at textIndex (the
    // answer of an earlier call for the same text): while that entry is still referenced the cell
    // takes one more reference instead of a text lookup; otherwise the text is added as StoreText
    // does. Answers the string-table index the cell now holds, 0 when nothing was stored.
    int StoreSharedText(int row, int col, int textIndex, std::u16string_view text, int xf);
    // The same with the text's hash for the string table worked out beforehand
    // (TXLSStringTable::HashText).
    int StoreSharedText(int row, int col, int textIndex, std::u16string_view text, int xf,
                        std::uint32_t textHash);

    // Merged areas and comments (0-based).
    void MergeArea(int firstRow, int firstCol, int lastRow, int lastCol, bool across = false) {
        heap_.MergeArea(firstRow, firstCol, lastRow, lastCol, across);
    }
    TXLSComment* ForceComment(int row, int col) { return heap_.ForceComment(row, col); }

    // Panes and the other settings the reader fills.
    void FreezePanes(int rows, int cols, int topRow, int leftCol);
    void SplitPanes(int topRow, int leftCol, float splitPoints, float splitChars);
    TXLSPanes& Panes() { return panes_; }
    TXLSSheetView& View() { return view_; }
    TXLSPageSetup& PageSetup() { return pageSetup_; }
    TXLSProtection& Protection() { return protection_; }
    std::vector<TXLSCustomHyperlink>& Hyperlinks() { return hyperlinks_; }

private:
    // ReadValueInto for every kind of cell.
    void ReadValueIntoGeneral(const TXLSCellRef& cell, TXLSValue& value);
    friend class TXLSWorkSheets;
    friend class TXLSCellHeap;
    void SetPosition(int position) { position_ = position; }
    // Releases a text reference or frees a formula; the cell is then empty.
    void ReleaseValue(TXLSCellRef& cell);
    // VariantToCell with Null, without the merged-cell guard.
    void ClearValue(TXLSCellRef& cell);
    void StoreTextValue(TXLSCellRef& cell, std::u16string_view text);
    void StoreTextOrFormula(TXLSCellRef& cell, std::u16string_view text);
    void SetXFOf(TXLSCellRef& cell, int xf);
    // StoreNumber into a record that is merged away or holds a text or a formula.
    void StoreNumberSlow(TXLSCellRef& cell, double number, int xf);
    // StoreSharedText into the record, when it is not the inline case.
    int StoreSharedTextSlow(TXLSCellRef& cell, int textIndex, std::u16string_view text, int xf,
                            std::uint32_t textHash);

    TXLSWorkbook* book_;
    int position_;
    std::u16string name_;
    int id_;
    bool selected_ = false;
    TXLSCellHeap heap_;
    TXLSColumnInfoList columns_;
    TXLSRowInfoList rows_;
    TXLSRange cells_;
    TXLSPanes panes_;
    TXLSSheetView view_;
    TXLSPageSetup pageSetup_;
    TXLSProtection protection_;
    std::vector<TXLSCustomHyperlink> hyperlinks_;
};

// ---------------------------------------------------------------------------------------------
// The sheet collection

class IXLSWorkSheets : public TXLSObject {
public:
    // The sheet at a 1-based position, or none (the sheet object, not a counted reference).
    virtual IXLSWorksheet* SheetAt(int position) = 0;
    virtual int PositionOfName(std::u16string_view name) = 0; // 1-based, or -1
    virtual int IdOfName(std::u16string_view name) = 0;       // or -1
    virtual int PositionOfId(int id) = 0;                     // 1-based, or -1
    virtual std::u16string NameOfId(int id) = 0;              // or the empty text
    virtual int Count() = 0;
    virtual IXLSWorksheet* Add() = 0; // at the end
    // Before the given sheet, else after the given sheet, else at the end.
    virtual IXLSWorksheet* Add(IXLSWorksheet* before, IXLSWorksheet* after) = 0;
    // count sheets at the chosen place; the last one added, or none when count < 1.
    virtual IXLSWorksheet* Add(IXLSWorksheet* before, IXLSWorksheet* after, int count) = 0;
    virtual IXLSWorksheet* Add(IXLSWorksheet* before, IXLSWorksheet* after, int count,
                               int sheetType) = 0;
    virtual IXLSWorksheet* AddBefore(int position) = 0; // at the end outside 1..Count
    virtual IXLSWorksheet* AddBefore(std::u16string_view name) = 0;
    virtual IXLSWorksheet* AddBefore(IXLSWorksheet* sheet) = 0;
    virtual IXLSWorksheet* AddAfter(int position) = 0;
    virtual IXLSWorksheet* AddAfter(std::u16string_view name) = 0;
    virtual IXLSWorksheet* AddAfter(IXLSWorksheet* sheet) = 0;
    virtual void Delete(int position) = 0;

protected:
    using TXLSObject::TXLSObject;
};

class TXLSWorkSheets final : public IXLSWorkSheets {
public:
    explicit TXLSWorkSheets(TXLSWorkbook& book);
    ~TXLSWorkSheets() override;

    // Inline: the reader asks for the sheet it fills once per cell record.
    IXLSWorksheet* SheetAt(int position) override {
        return position >= 1 && position <= Count()
                   ? sheets_[static_cast<std::size_t>(position - 1)].get()
                   : nullptr;
    }
    int PositionOfName(std::u16string_view name) override;
    int IdOfName(std::u16string_view name) override;
    int PositionOfId(int id) override;
    std::u16string NameOfId(int id) override;
    int Count() override { return static_cast<int>(sheets_.size()); }
    IXLSWorksheet* Add() override;
    IXLSWorksheet* Add(IXLSWorksheet* before, IXLSWorksheet* after) override;
    IXLSWorksheet* Add(IXLSWorksheet* before, IXLSWorksheet* after, int count) override;
    IXLSWorksheet* Add(IXLSWorksheet* before, IXLSWorksheet* after, int count,
                       int sheetType) override;
    IXLSWorksheet* AddBefore(int position) override;
    IXLSWorksheet* AddBefore(std::u16string_view name) override;
    IXLSWorksheet* AddBefore(IXLSWorksheet* sheet) override;
    IXLSWorksheet* AddAfter(int position) override;
    IXLSWorksheet* AddAfter(std::u16string_view name) override;
    IXLSWorksheet* AddAfter(IXLSWorksheet* sheet) override;
    void Delete(int position) override;

    // Adds a sheet at position p (1..Count + 1) with a generated name.
    IXLSWorksheet* InsertAt(int position);
    // Whether a name is valid for the sheet at position (0 for a new sheet).
    bool IsValidName(std::u16string_view name, int position) const;
    IXLSWorksheet* ActiveSheet() const { return active_; }
    void SetActive(IXLSWorksheet* sheet) { active_ = sheet; }

private:
    TXLSWorkbook& book_;
    std::vector<std::unique_ptr<IXLSWorksheet>> sheets_;
    IXLSWorksheet* active_ = nullptr;
    int lastId_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The workbook

// The recalculation generation after one more value was set: +1, wrapping past the largest value
// and stepping over 0 (from -1 it goes to 1), since a formula's cache generation 0 means "none".
constexpr int NextGeneration(int generation) {
    if (generation == INT32_MAX) {
        return INT32_MIN;
    }
    return generation == -1 ? 1 : generation + 1;
}

class IXLSBook : public TXLSObject {
public:
    virtual std::uint32_t PaletteColor(int index) = 0;
    virtual void SetPaletteColor(int index, std::uint32_t rgb) = 0;
    virtual TXLSRef<IXLSWorkSheets> Sheets() = 0;
    virtual IXLSWorksheet* ActiveSheet() = 0;
    virtual int Close() = 0;
    virtual void ResetPalette() = 0;
    // Reads a workbook file (a native path, UTF-8) into this workbook; a result code.
    [[nodiscard]] virtual int Open(const std::string& fileName) = 0;

protected:
    using TXLSObject::TXLSObject;
};

class TXLSWorkbook final : public IXLSBook {
public:
    // A new, empty workbook held by its first reference.
    static TXLSRef<TXLSWorkbook> Create();
    TXLSWorkbook();
    ~TXLSWorkbook() override;

    // IXLSBook
    std::uint32_t PaletteColor(int index) override;
    void SetPaletteColor(int index, std::uint32_t rgb) override;
    TXLSRef<IXLSWorkSheets> Sheets() override;
    IXLSWorksheet* ActiveSheet() override { return sheets_->ActiveSheet(); }
    int Close() override { return 1; }
    void ResetPalette() override;
    [[nodiscard]] int Open(const std::string& fileName) override;

    // The hook of the third slot: does nothing.
    [[nodiscard]] virtual int Hook() { return -1; }
    [[nodiscard]] virtual int SetCodePage(std::uint16_t codePage) {
        codePage_ = codePage;
        return 1;
    }
    std::uint16_t CodePage() const { return codePage_; }

    TXLSWorkSheets& WorkSheets() { return *sheets_; }
    TXLSXFList& XFList() { return *xfList_; }
    TXLSStringTable& StringTable() { return *strings_; }
    // Never none: the table exists from creation on (a new one after each reset for reading).
    TXLSExternSheet* ExternSheet() { return externSheet_.get(); }
    TXLSFileStorage* VBAStorage() { return vbaStorage_.get(); }
    void SetVBAStorage(std::shared_ptr<TXLSFileStorage> storage) {
        vbaStorage_ = std::move(storage);
    }
    TXLSProtection& Protection() { return protection_; }
    TXLSPalette& Palette() { return palette_; }
    const std::u16string& SheetNamePrefix() const { return namePrefix_; }

    // Empties the workbook before a file is read into it: new protection, formats reset, new
    // external sheet table and shared string table, no sheets, no macro storage.
    void ResetForReading();

    // The file of the last successful Open.
    const std::string& FileName() const { return fileName_; }
    int FileFormat() const { return fileFormat_; } // 1 before BIFF8, 2 for BIFF8; 0 before any
    void SetFileInfo(std::string fileName, int fileFormat) {
        fileName_ = std::move(fileName);
        fileFormat_ = fileFormat;
    }
    int FirstVisibleSheet() const { return firstVisible_; } // position - 1
    void SetFirstVisibleSheet(int index) { firstVisible_ = index; }

    // Recalculation generation: 1 at creation, +1 per value set (from -1 it goes to 1, never 0).
    int Generation() const { return generation_; }
    void AdvanceGeneration() { generation_ = NextGeneration(generation_); }

    // The lookups the external sheet table uses.
    std::u16string SheetNameOfPosition(int position);
    int SheetPositionOfId(int id) { return sheets_->PositionOfId(id); }
    int SheetIdOfName(std::u16string_view name) { return sheets_->IdOfName(name); }

    // Formula evaluation.
    // The calculator, made on first use with the external sheet table, FetchCellValue and the
    // file format. Never none.
    TXLSCalculator* EnsureCalculator();
    [[nodiscard]] int EvaluateFormula(int sheetIndex, TXLSCompiledFormula& formula,
                                      TXLSValue& value);
    // EvaluateFormula without raising: an arithmetic fault answers evMathFault, with the fault
    // in `fault` (TXLSCalculator::TryEvaluate).
    [[nodiscard]] int TryEvaluateFormula(int sheetIndex, TXLSCompiledFormula& formula,
                                         TXLSValue& value, TXLSMathFault& fault);
    [[nodiscard]] int FetchCellValue(int sheetIndex, int row, int col, TXLSValue& value);
    // The formula-text compiler: text after "=" -> a compiled formula, or none when refused.
    TXLSFormulaPtr CompileFormulaText(IXLSWorksheet& sheet, std::string_view text);
    // Whether the number format of an XF index is a date format (cached per index).
    bool IsDateXF(int xf) { return xfList_->IsDateFormat(xf); }

    // Set while the workbook is being destroyed (sheets then skip giving back their texts).
    bool Destroying() const { return destroying_; }

private:
    // The sheet lookups the external sheet table asks, answered through the collection.
    class TSheetDirectory final : public IXLSSheetDirectory {
    public:
        explicit TSheetDirectory(TXLSWorkbook& book) : book_(book) {}
        std::int32_t SheetIdOfName(std::u16string_view name) const override {
            return book_.SheetIdOfName(name);
        }
        std::int32_t SheetPositionOfId(std::int32_t id) const override {
            return book_.SheetPositionOfId(id);
        }
        std::u16string SheetNameOfPosition(std::int32_t position) const override {
            return book_.SheetNameOfPosition(position);
        }

    private:
        TXLSWorkbook& book_;
    };

    void CreateExternSheet();

    std::unique_ptr<TXLSWorkSheets> sheets_;
    std::unique_ptr<TXLSXFList> xfList_;
    std::unique_ptr<TXLSStringTable> strings_;
    TSheetDirectory directory_{*this};
    std::unique_ptr<TXLSExternSheet> externSheet_;
    std::unique_ptr<TXLSCalculator> calculator_;
    // Held with a type-erased deleter: the storage type belongs to the compound-file code.
    std::shared_ptr<TXLSFileStorage> vbaStorage_;
    TXLSProtection protection_;
    TXLSPalette palette_;
    std::uint16_t codePage_ = 1252;
    std::u16string namePrefix_ = u"Sheet";
    std::string fileName_;
    int fileFormat_ = 0;
    int firstVisible_ = 0;
    int generation_ = 1;
    bool destroying_ = false;
};

// ---------------------------------------------------------------------------------------------

// Inline, as the reader stores most cells of a sheet through it: a number into a new or plain
// record is stored here; a record that is merged away or holds a text or a formula goes to
// StoreNumberSlow.
inline void IXLSWorksheet::StoreNumber(int row, int col, double number, int xf) {
    TXLSCellRef* cell = heap_.ForceCellBeforeXF(row, col);
    if (cell == nullptr) {
        return;
    }
    if (cell->MergedAway() || cell->Kind() == TXLSCellKind::ckText ||
        cell->Kind() == TXLSCellKind::ckFormula) {
        StoreNumberSlow(*cell, number, xf);
        return;
    }
    cell->value_.Number = number;
    cell->SetKind(TXLSCellKind::ckNumber);
    book_->AdvanceGeneration();
    SetXFOf(*cell, xf);
}

// Inline for the reader's usual case, a new or plain record taking one more reference to an
// entry that holds the text; the rest goes to StoreSharedTextSlow.
inline int IXLSWorksheet::StoreSharedText(int row, int col, int textIndex, std::u16string_view text,
                                          int xf, std::uint32_t textHash) {
    TXLSCellRef* cell = heap_.ForceCellBeforeXF(row, col);
    if (cell == nullptr) {
        return 0;
    }
    // A record holding nothing to give back, so the entry cannot be freed by storing into it.
    if (!cell->MergedAway() && cell->Kind() != TXLSCellKind::ckText &&
        cell->Kind() != TXLSCellKind::ckFormula &&
        book_->StringTable().RetainIfHolds(textIndex, text)) {
        cell->value_.SSTIndex = textIndex;
        cell->SetKind(TXLSCellKind::ckText);
        book_->AdvanceGeneration();
        SetXFOf(*cell, xf);
        return textIndex;
    }
    return StoreSharedTextSlow(*cell, textIndex, text, xf, textHash);
}

inline void IXLSWorksheet::SetXFOf(TXLSCellRef& cell, int xf) {
    // The cell's own format releases its use; a format it only had through its column or row was
    // never counted for it.
    book_->XFList().ChangeUsage(cell.XF > 0 ? cell.XF : -1, xf);
    cell.XF = xf;
}

inline void IXLSWorksheet::ReadValueInto(const TXLSCellRef& cell, TXLSValue& value) {
    // A number with a format of its own reads as a date when that format shows dates; a number
    // without one takes its column's or row's format, in the general road.
    if (!cell.MergedAway()) {
        if (cell.Kind() == TXLSCellKind::ckNumber && cell.XF > 0) {
            if (book_->IsDateXF(cell.XF)) {
                value.AssignDate(cell.value_.Number);
            } else {
                value.AssignNumber(cell.value_.Number);
            }
            return;
        }
        if (cell.Kind() == TXLSCellKind::ckDateTime) {
            value.AssignDate(cell.value_.Number);
            return;
        }
        if (cell.Kind() == TXLSCellKind::ckText) {
            value.AssignText(book_->StringTable().GetText(cell.value_.SSTIndex));
            return;
        }
    }
    ReadValueIntoGeneral(cell, value);
}

template <class F> void TXLSCellHeap::ForEachCellIn(const TXLSArea& area, F&& f) {
    if (area.FirstRow > area.LastRow || area.FirstCol > area.LastCol) {
        return;
    }
    // Entries of every level are looked up once per visit of that level: pool entries never
    // move, so the references stay good while `f` changes cells. (A cell that `f` makes may or may
    // not be visited.)
    const int firstBlock = area.FirstCol >> BlockBits;
    const int lastBlock = area.LastCol >> BlockBits;
    for (int page = area.FirstRow >> 8; page <= (area.LastRow >> 8); ++page) {
        const std::uint32_t pageNo = pages_[static_cast<std::size_t>(page)];
        if (pageNo == None) {
            continue;
        }
        const RowPage& rows = rowPages_[pageNo];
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
            const std::uint32_t* table = sole ? nullptr : colTables_[entry].data();
            for (int block = b0; block <= b1; ++block) {
                const std::uint32_t blockNo =
                    sole ? entry & SoleNumberMask : table[static_cast<std::size_t>(block)];
                if (blockNo == None) {
                    continue;
                }
                const CellBlock& cells = blocks_[blockNo];
                const int c0 = std::max(area.FirstCol, block << BlockBits);
                const int c1 = std::min(area.LastCol, (block << BlockBits) + BlockSize - 1);
                for (int col = c0; col <= c1; ++col) {
                    const std::uint32_t cellNo =
                        cells[static_cast<std::size_t>(col & (BlockSize - 1))];
                    if (cellNo != None) {
                        f(cells_[cellNo]);
                    }
                }
            }
        }
    }
}

} // namespace xls
