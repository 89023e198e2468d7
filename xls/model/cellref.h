// A worksheet's cell record, a cell's comment, and the rectangle of cells that areas and ranges
// use.
#pragma once

#include "xls/base/xlsresult.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xls {

class IXLSWorksheet;
class TXLSCellHeap;
class TXLSCompiledFormula;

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
    TValue FValue{0.0};

public:
    TXLSCellKind Kind() const { return static_cast<TXLSCellKind>(FBits & KindMask); }
    // Number of ckNumber and ckDateTime cells.
    double Number() const { return FValue.Number; }
    // Shared-string index (1-based) of a ckText cell; -1 after the cell stopped being text.
    std::int32_t SSTIndex() const { return FValue.SSTIndex; }
    // The cell belongs to a merged area.
    bool Merged() const { return (FBits & MergedBit) != 0; }
    // The cell is the master (top-left, or first of its row when merged across) of its area.
    bool IsMergeMaster() const { return (FBits & MasterBit) != 0; }
    // A cell of a merged area other than its master: reads Null, ignores values written to it.
    bool MergedAway() const { return (FBits & (MergedBit | MasterBit)) == MergedBit; }
    bool HasComment() const { return (FBits & CommentBit) != 0; }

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
        FBits = static_cast<std::uint8_t>((FBits & ~KindMask) | static_cast<std::uint8_t>(kind));
    }
    void SetFlag(std::uint8_t bit, bool on) {
        FBits = static_cast<std::uint8_t>(on ? (FBits | bit) : (FBits & ~bit));
    }

    std::uint8_t FBits = 0;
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

} // namespace xls
