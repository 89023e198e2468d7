// A worksheet (its cell store, row and column settings and the reader's direct road for storing
// cells) and the workbook's collection of sheets.
#pragma once

#include "xls/base/values.h"
#include "xls/format/numformat.h"
#include "xls/model/cellheap.h"
#include "xls/model/range.h"
#include "xls/model/sheetsettings.h"
#include "xls/model/xlsobject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xls {

class TXLSWorkbook;
enum class TXLSMathFault : std::uint8_t; // xls/formula/xlsvalueops.h

// ---------------------------------------------------------------------------------------------
// Worksheets

// One worksheet (a plain, uncounted class despite its name), owned by its sheet collection.
class IXLSWorksheet final : public TXLSObject {
public:
    IXLSWorksheet(TXLSWorkbook& book, int position, std::u16string name, int id);
    ~IXLSWorksheet() override;

    TXLSWorkbook& Workbook() const { return *FBook; }
    int Position() const { return FPosition; } // 1-based
    const std::u16string& Name() const { return FName; }
    // Stores the name when it is valid for this sheet; otherwise the old name stays.
    void SetName(std::u16string_view name);
    int Id() const { return FId; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool selected) { FSelected = selected; }
    // Selects this sheet alone (when not yet selected) and makes it the active sheet.
    void Activate();
    // Records this sheet's position - 1 as the workbook's first visible sheet.
    void MarkFirstVisible();

    // The whole-sheet range A1:IV65536 (uncounted; belongs to the sheet).
    TXLSRef<IXLSRange> Cells();
    TXLSRange& CellsRange() { return FCells; }
    // A new counted range over an area (0-based, clamped to the sheet).
    TXLSRef<IXLSRange> Range(int firstRow, int firstCol, int lastRow, int lastCol);

    TXLSCellHeap& CellHeap() { return FHeap; }
    const TXLSCellHeap& CellHeap() const { return FHeap; }
    TXLSColumnInfoList& Columns() { return FColumns; }
    const TXLSColumnInfoList& Columns() const { return FColumns; }
    TXLSRowInfoList& Rows() { return FRows; }
    const TXLSRowInfoList& Rows() const { return FRows; }

    // Cell formats (0-based coordinates).
    int EffectiveXF(int row, int col, bool* own = nullptr) const;
    void SetCellXF(int row, int col, int xf);
    void SetCellFormula(int row, int col, TXLSFormulaPtr formula);
    void SetDefaultRowHeight(double points);
    void SetDefaultColumnWidth(double chars);

    // Cell values. An arithmetic fault inside a formula raises TXLSMathError from the reads
    // without a `fault` argument; the ones with it read such a cell as Null and note the fault in
    // `fault` (the first one noted stays, as with NoteMathFault), so that a caller reading many
    // cells pays no exception for each faulting formula. The formula remembers the fault for the
    // generation either way.
    void VariantToCell(TXLSCellRef& cell, const TXLSValue& value);
    [[nodiscard]] int CellToVariant(const TXLSCellRef& cell, TXLSValue& value);
    // Answers evMathFault for a fault.
    [[nodiscard]] int CellToVariant(const TXLSCellRef& cell, TXLSValue& value,
                                    TXLSMathFault& fault);
    TXLSValue CellValue(const TXLSCellRef& cell);
    TXLSValue CellFormulaText(const TXLSCellRef& cell);
    // The value a range reads at (row, col): Null for a missing cell, dates by the format.
    TXLSValue ReadValue(int row, int col);
    TXLSValue ReadValue(int row, int col, TXLSMathFault& fault);
    // The same for a record of this sheet's store, found already (a walk over the store).
    TXLSValue ReadValue(const TXLSCellRef& cell);
    // The same into `value`, whose text room is reused when the result is a text and it holds one
    // already (a walk that keeps one value for the text cells allocates only for longer texts).
    // Inline for numbers, dates and texts, the bulk of most sheets.
    void ReadValueInto(const TXLSCellRef& cell, TXLSValue& value);
    void ReadValueInto(const TXLSCellRef& cell, TXLSValue& value, TXLSMathFault& fault);
    // The text the cell shows and the colour its format's section names (numformat.h): the value
    // through the cell's number format in the workbook's date system; a formula cell's evaluated
    // value, or its error text (#DIV/0!, ...) when the evaluation fails. A missing or merged-away
    // cell shows nothing.
    TXLSDisplay CellDisplay(int row, int col);
    TXLSDisplay CellDisplay(const TXLSCellRef& cell);
    // What CellDisplay shows for a value the cell holds or its formula evaluated to: the value
    // through the cell's number format, for a caller that has read the value already.
    TXLSDisplay DisplayOf(const TXLSCellRef& cell, const TXLSValue& value);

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
        FHeap.MergeArea(firstRow, firstCol, lastRow, lastCol, across);
    }
    TXLSComment* ForceComment(int row, int col) { return FHeap.ForceComment(row, col); }

    // Panes and the other settings the reader fills.
    void FreezePanes(int rows, int cols, int topRow, int leftCol);
    void SplitPanes(int topRow, int leftCol, float splitPoints, float splitChars);
    TXLSPanes& Panes() { return FPanes; }
    TXLSSheetView& View() { return FView; }
    // Made on first use: most sheets of a big workbook never set one.
    TXLSPageSetup& PageSetup() {
        if (FPageSetup == nullptr) {
            FPageSetup = std::make_unique<TXLSPageSetup>();
        }
        return *FPageSetup;
    }
    // The page setup when one was made, else none (the writer asks without making one).
    const TXLSPageSetup* FindPageSetup() const { return FPageSetup.get(); }
    TXLSProtection& Protection() { return FProtection; }
    std::vector<TXLSCustomHyperlink>& Hyperlinks() { return FHyperlinks; }

private:
    // ReadValueInto's inline part: numbers with a format of their own, dates and texts. Answers
    // false, `value` untouched, for every other cell.
    bool ReadStoredValueInto(const TXLSCellRef& cell, TXLSValue& value);
    // ReadValueInto for every kind of cell.
    void ReadValueIntoGeneral(const TXLSCellRef& cell, TXLSValue& value);
    void ReadValueIntoGeneral(const TXLSCellRef& cell, TXLSValue& value, TXLSMathFault& fault);
    friend class TXLSWorkSheets;
    friend class TXLSCellHeap;
    void SetPosition(int position) { FPosition = position; }
    // The value half of every store: a cell merged away reads Null whatever it holds, so it is
    // left alone; any other cell gives back its old value and `write` (f(TXLSCellRef&)) puts in
    // the new one. Answers whether the value was replaced.
    template <class F> bool ReplaceValue(TXLSCellRef& cell, F&& write);
    // The whole store of the reader's direct road, shared by every Store function: the value is
    // replaced, then, as after the value setter of a one-cell range, the recalculation generation
    // advances, and the cell takes its own format (as SetCellXF).
    template <class F> void StoreInto(TXLSCellRef& cell, int xf, F&& write);
    // Gives back a text reference or frees a formula; the cell is then empty. Inline for the
    // usual cell, one that holds neither.
    void ReleaseValue(TXLSCellRef& cell) {
        if (cell.Kind() == TXLSCellKind::ckText || cell.Kind() == TXLSCellKind::ckFormula) {
            ReleaseHeldValue(cell);
        }
    }
    void ReleaseHeldValue(TXLSCellRef& cell);
    // VariantToCell with Null, without the merged-cell guard.
    void ClearValue(TXLSCellRef& cell);
    // Writers for a cell whose old value is given back already.
    void WriteValue(TXLSCellRef& cell, const TXLSValue& value);
    void WriteFormula(TXLSCellRef& cell, TXLSFormulaPtr formula);
    void WriteText(TXLSCellRef& cell, std::u16string_view text);
    void WriteTextOrFormula(TXLSCellRef& cell, std::u16string_view text);
    void SetXFOf(TXLSCellRef& cell, int xf);

    TXLSWorkbook* FBook;
    int FPosition;
    std::u16string FName;
    int FId;
    bool FSelected = false;
    TXLSCellHeap FHeap;
    TXLSColumnInfoList FColumns;
    TXLSRowInfoList FRows;
    TXLSRange FCells;
    TXLSPanes FPanes;
    TXLSSheetView FView;
    std::unique_ptr<TXLSPageSetup> FPageSetup;
    TXLSProtection FProtection;
    std::vector<TXLSCustomHyperlink> FHyperlinks;
};

template <class F> inline bool IXLSWorksheet::ReplaceValue(TXLSCellRef& cell, F&& write) {
    if (cell.MergedAway()) {
        return false;
    }
    ReleaseValue(cell);
    write(cell);
    return true;
}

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
                   ? FSheets[static_cast<std::size_t>(position - 1)].get()
                   : nullptr;
    }
    int PositionOfName(std::u16string_view name) override;
    int IdOfName(std::u16string_view name) override;
    int PositionOfId(int id) override;
    std::u16string NameOfId(int id) override;
    int Count() override { return static_cast<int>(FSheets.size()); }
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
    IXLSWorksheet* ActiveSheet() const { return FActive; }
    void SetActive(IXLSWorksheet* sheet) { FActive = sheet; }

private:
    friend class IXLSWorksheet;
    // Hashes names as views too, so a lookup needs no string of its own.
    struct TNameHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view name) const noexcept {
            return std::hash<std::u16string_view>()(name);
        }
    };
    // Gives a sheet a new name, keeping the name index right.
    void Rename(IXLSWorksheet& sheet, std::u16string_view name);
    IXLSWorksheet* FindName(std::u16string_view name) const;

    TXLSWorkbook& FBook;
    std::vector<std::unique_ptr<IXLSWorksheet>> FSheets;
    // Every sheet by its name (names are unique in a collection: a clashing one is refused) and
    // by its id, so that finding a sheet never walks the collection. Names compare code unit by
    // code unit, so the index keys them exactly as stored.
    std::unordered_map<std::u16string, IXLSWorksheet*, TNameHash, std::equal_to<>> FByName;
    std::unordered_map<int, IXLSWorksheet*> FById;
    IXLSWorksheet* FActive = nullptr;
    int FLastId = 0;
};

} // namespace xls
