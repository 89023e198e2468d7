// The in-memory workbook, and the one header its users include: it brings in the worksheets and
// their collection (worksheet.h), the cell store (cellheap.h, cellpool.h, cellref.h), the sheet
// settings (sheetsettings.h), ranges (range.h) and the inline roads (worksheet_inline.h).
//
// Ownership: the workbook (counted) owns its sheet collection, format list, shared string table,
// external sheet table, calculator and macro-project storage; the collection owns the sheets; each
// sheet owns its cell store, row and column lists, merged areas and whole-sheet range; each cell
// owns its compiled formula and comment. Ranges made by Item are counted and live as long as
// references to them; they must not outlive their workbook.
#pragma once

#include "xls/base/values.h"
#include "xls/base/xlsresult.h"
#include "xls/format/numformat.h"
#include "xls/model/cellheap.h"
#include "xls/model/cellref.h"
#include "xls/model/range.h"
#include "xls/model/sheetsettings.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"
#include "xls/model/worksheet.h"
#include "xls/model/xlsobject.h"
#include "xls/read/xlsExtern.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace xls {

class TXLSCalculator;
class TXLSExternSheet;
class TXLSFileStorage;
class TXLSXFList;
struct TXLSFormulaTextError;
enum class TXLSMathFault : std::uint8_t; // xls/formula/xlsvalueops.h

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
    // The colour of palette position 0..63 as 0x00BBGGRR; XLSNoColor for any other index.
    virtual std::uint32_t PaletteColor(int index) = 0;
    // Sets palette position 8..63 (workbook_palette.cpp). xrFailed, and nothing changes, for the
    // fixed colours 0..7, an index beyond the palette or a value above 0xFFFFFF.
    [[nodiscard]] virtual int SetPaletteColor(int index, std::uint32_t rgb) = 0;
    virtual TXLSRef<IXLSWorkSheets> Sheets() = 0;
    virtual IXLSWorksheet* ActiveSheet() = 0;
    virtual int Close() = 0;
    // Back to the default colours of the file format.
    virtual void ResetPalette() = 0;
    // Workbook protection (workbook_protect.cpp; TXLSProtection tells the rules).
    virtual void Unprotect() = 0;
    [[nodiscard]] virtual int Unprotect(std::u16string_view password) = 0;
    virtual void Protect() = 0;
    [[nodiscard]] virtual int Protect(std::u16string_view password) = 0;
    virtual bool IsProtected() = 0;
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
    [[nodiscard]] int SetPaletteColor(int index, std::uint32_t rgb) override;
    TXLSRef<IXLSWorkSheets> Sheets() override;
    IXLSWorksheet* ActiveSheet() override { return FSheets->ActiveSheet(); }
    int Close() override { return 1; }
    void ResetPalette() override;
    void Unprotect() override;
    [[nodiscard]] int Unprotect(std::u16string_view password) override;
    void Protect() override;
    [[nodiscard]] int Protect(std::u16string_view password) override;
    bool IsProtected() override;
    [[nodiscard]] int Open(const std::string& fileName) override;
    // The workbook as one HTML document in a file (a native path), written whole or not at all;
    // a result code. Defined with the export (xls/export/html.cpp), which the model does not see.
    [[nodiscard]] int ExportHtml(const std::string& fileName);

    // The hook of the third slot: does nothing.
    [[nodiscard]] virtual int Hook() { return -1; }
    [[nodiscard]] virtual int SetCodePage(std::uint16_t codePage) {
        FCodePage = codePage;
        return 1;
    }
    std::uint16_t CodePage() const { return FCodePage; }

    TXLSWorkSheets& WorkSheets() { return *FSheets; }
    TXLSXFList& XFList() { return *FXFList; }
    TXLSStringTable& StringTable() { return *FStrings; }
    // Never none: the table exists from creation on (a new one after each reset for reading).
    TXLSExternSheet* ExternSheet() { return FExternSheet.get(); }
    TXLSFileStorage* VBAStorage() { return FVBAStorage.get(); }
    void SetVBAStorage(std::shared_ptr<TXLSFileStorage> storage) {
        FVBAStorage = std::move(storage);
    }
    TXLSProtection& Protection() { return FProtection; }
    TXLSPalette& Palette() { return FPalette; }
    const std::u16string& SheetNamePrefix() const { return FNamePrefix; }

    // Empties the workbook before a file is read into it: new protection, formats reset, new
    // external sheet table and shared string table, no sheets, no macro storage.
    void ResetForReading();

    // Saving (defined by the writer, xls/write/workbook_save.cpp; link xls_write to use them).
    // Result codes: xrOk; xrFormatNotSupported for a format this library does not write;
    // xrFailed when the workbook could not be written; xrWriteFailed when the file could not (the
    // old file, if any, is then untouched). A successful save records the name and format as
    // the ones Save uses next.
    // Under a name in the current format: BIFF8 (the only workbook format written; a workbook
    // read from a BIFF5 file is saved as BIFF8 too).
    [[nodiscard]] int SaveAs(const std::string& fileName);
    // Under a name in a given format: sfBiff8, or sfHtml (the HTML export); sfBiff5 is not written.
    [[nodiscard]] int SaveAs(const std::string& fileName, int format);
    // Again under the last name and format; xrWriteFailed when there is no name yet.
    [[nodiscard]] int Save();
    static constexpr int sfBiff5 = 1;
    static constexpr int sfBiff8 = 2;
    static constexpr int sfHtml = 3;

    // The file of the last successful Open.
    const std::string& FileName() const { return FFileName; }
    int FileFormat() const { return FFileFormat; } // 1 before BIFF8, 2 for BIFF8; 0 before any
    void SetFileInfo(std::string fileName, int fileFormat) {
        FFileName = std::move(fileName);
        FFileFormat = fileFormat;
    }
    int FirstVisibleSheet() const { return FFirstVisible; } // position - 1
    void SetFirstVisibleSheet(int index) { FFirstVisible = index; }

    // Recalculation generation: 1 at creation, +1 per value set (from -1 it goes to 1, never 0).
    int Generation() const { return FGeneration; }
    void AdvanceGeneration() { FGeneration = NextGeneration(FGeneration); }

    // The lookups the external sheet table uses.
    std::u16string SheetNameOfPosition(int position);
    int SheetPositionOfId(int id) { return FSheets->PositionOfId(id); }
    int SheetIdOfName(std::u16string_view name) { return FSheets->IdOfName(name); }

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
    // A formula text (a leading "=" optional) compiled and evaluated on the active sheet, as a
    // formula cell there would be (workbook_text.cpp). evOk with the value; otherwise the value is
    // Null and the code says why: evBadItem when the text does not compile (with `error` filled
    // when given), evNoCell without an active sheet, else the evaluation's code (evMathFault for
    // an arithmetic fault, given in `fault` when asked for). A 3-D reference to sheets the
    // extern-sheet table does not list yet adds an entry for them.
    [[nodiscard]] int EvaluateText(const std::u16string& text, TXLSValue& value,
                                   TXLSFormulaTextError* error = nullptr,
                                   TXLSMathFault* fault = nullptr);
    // Whether the number format of an XF index is a date format (cached per index).
    bool IsDateXF(int xf) { return FXFList->IsDateFormat(xf); }

    // Displayed text (numformat.h). The date system of the workbook's DATEMODE record: 1900
    // until a file says otherwise.
    TXLSDateSystem DateSystem() const { return FDateSystem; }
    void SetDateSystem(TXLSDateSystem system) { FDateSystem = system; }
    // The format code a cell of this XF is shown with: the workbook's own text for the XF's
    // format id, else the code a spreadsheet shows for the built-in id (which may differ from
    // the built-in text the date decision reads, e.g. id 14 shows four-digit years).
    std::u16string_view DisplayFormatCode(int xf);
    // The parsed form of a code, parsed on first use, with the user's separators.
    const TXLSNumberFormat& NumberFormat(std::u16string_view code) { return FFormats->Get(code); }

    // Set while the workbook is being destroyed (sheets then skip giving back their texts).
    bool Destroying() const { return FDestroying; }

private:
    // The sheet lookups the external sheet table asks, answered through the collection.
    class TSheetDirectory final : public IXLSSheetDirectory {
    public:
        explicit TSheetDirectory(TXLSWorkbook& book) : FBook(book) {}
        std::int32_t SheetIdOfName(std::u16string_view name) const override {
            return FBook.SheetIdOfName(name);
        }
        std::int32_t SheetPositionOfId(std::int32_t id) const override {
            return FBook.SheetPositionOfId(id);
        }
        std::u16string SheetNameOfPosition(std::int32_t position) const override {
            return FBook.SheetNameOfPosition(position);
        }

    private:
        TXLSWorkbook& FBook;
    };

    void CreateExternSheet();

    std::unique_ptr<TXLSWorkSheets> FSheets;
    std::unique_ptr<TXLSXFList> FXFList;
    std::unique_ptr<TXLSStringTable> FStrings;
    TSheetDirectory FDirectory{*this};
    std::unique_ptr<TXLSExternSheet> FExternSheet;
    std::unique_ptr<TXLSCalculator> FCalculator;
    // Held with a type-erased deleter: the storage type belongs to the compound-file code.
    std::shared_ptr<TXLSFileStorage> FVBAStorage;
    TXLSProtection FProtection;
    TXLSPalette FPalette;
    std::unique_ptr<TXLSFormatCache> FFormats;
    TXLSDateSystem FDateSystem = TXLSDateSystem::ds1900;
    std::uint16_t FCodePage = 1252;
    std::u16string FNamePrefix = u"Sheet";
    std::string FFileName;
    int FFileFormat = 0;
    int FFirstVisible = 0;
    int FGeneration = 1;
    bool FDestroying = false;
};

} // namespace xls

#include "xls/model/worksheet_inline.h"
