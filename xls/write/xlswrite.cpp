// The BIFF8 writer's driver: the globals substream, then each sheet's substream, in the order the
// spreadsheet programs write them, and the compound file around the stream.
#include "xls/write/xlswrite.h"

#include "xls/base/codepage.h"
#include "xls/base/values.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula.h"
#include "xls/formula/formula_encode.h"
#include "xls/formula/xlsvalueops.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsExtern.h"
#include "xls/storage/ole.h"
#include "xls/write/xlswrite_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <system_error>
#include <tuple>

namespace xls {

namespace {

// ---- what the globals need to know of the sheets
// -------------------------------------------------

// The XF a cell record carries: the cell's own, else its column's or row's; 0 (no format) is
// written as the default cell format 15, which every format question reads for 0 anyway.
int WrittenXF(const IXLSWorksheet& sheet, const TXLSCellRef& cell) {
    // A cell with no XF of its own takes what EffectiveXF gives for its row and column; if that is
    // 0 too, 15 is written.
    const int xf = cell.XF > 0 ? cell.XF : sheet.EffectiveXF(cell.Row, cell.Col);
    return xf > 0 ? xf : 15;
}

// Whether a cell gets a record: every value, and an empty cell that carries a format of its own
// (a formatted blank, or a cell merged away, which keeps its area's format).
bool Written(const TXLSCellRef& cell) {
    // A value always counts; an empty cell counts only with XF above 0. PlanWorkbook, WriteBlock
    // and FlushRow all use this test, so bounds, spans and records agree on the same cells.
    return cell.Kind() != TXLSCellKind::ckEmpty || cell.XF > 0;
}

// Inclusive bounds of the written cells; the four fields mean nothing while Any is false. The
// first Add sets all four from its cell, and later ones only widen them.
struct TSheetBounds {
    bool Any = false;
    int FirstRow = 0, LastRow = 0, FirstCol = 0, LastCol = 0;
    void Add(int row, int col) {
        if (!Any) {
            Any = true;
            FirstRow = LastRow = row;
            FirstCol = LastCol = col;
            return;
        }
        FirstRow = std::min(FirstRow, row);
        LastRow = std::max(LastRow, row);
        FirstCol = std::min(FirstCol, col);
        LastCol = std::max(LastCol, col);
    }
};

// One walk over every sheet before anything is written: the used area of each (DIMENSIONS comes
// before the cells) and the highest XF anything refers to (every one must have an XF record).
struct TWorkbookPlan {
    std::vector<TSheetBounds> Bounds;
    int MaxXF = 15;
};

// Bounds gets one entry per sheet in position order, so entry p - 1 belongs to sheet p. MaxXF
// starts at 15, the XF written for a cell with none, and is capped at 0xFFFF for the 16-bit XF
// field.
TWorkbookPlan PlanWorkbook(TXLSWorkbook& book) {
    TWorkbookPlan plan;
    TXLSWorkSheets& sheets = book.WorkSheets();
    for (int p = 1; p <= sheets.Count(); ++p) {
        IXLSWorksheet& sheet = *sheets.SheetAt(p);
        TSheetBounds bounds;
        sheet.CellHeap().ForEachCell([&](const TXLSCellRef& cell) {
            if (Written(cell)) {
                bounds.Add(cell.Row, cell.Col);
                plan.MaxXF = std::max(plan.MaxXF, WrittenXF(sheet, cell));
            }
        });
        // Every column position is asked for its info, so a column's XF counts even when no cell
        // in it is written.
        for (int c = 0; c <= XLSMaxCol; ++c) {
            if (const TXLSColumnInfo* info = sheet.Columns().Find(c)) {
                plan.MaxXF = std::max(plan.MaxXF, static_cast<int>(info->XF));
            }
        }
        const TXLSRowInfoList& rows = sheet.Rows();
        // FirstRow and LastRow are read only when the list has rows.
        if (rows.Count() > 0) {
            for (int r = rows.FirstRow(); r <= rows.LastRow(); ++r) {
                if (const TXLSRowInfo* info = rows.FindRow(r)) {
                    plan.MaxXF = std::max(plan.MaxXF, static_cast<int>(info->XF));
                }
            }
        }
        plan.Bounds.push_back(bounds);
    }
    plan.MaxXF = std::min(plan.MaxXF, 0xFFFF);
    return plan;
}

// ---- globals
// ---------------------------------------------------------------------------------------

void WriteFormats(TXLSStreamWriter& w, TXLSXFList& formats, int xfCount) {
    // Fonts: the list's positions in order (the fifth record is the file's font 5), enough of them
    // for every font an XF names.
    const TXLSFontList& fonts = formats.Fonts();
    // At least four fonts are written. The field read from each XF key's first four characters is
    // taken as the font it names, and the count is raised to one past it: an XF naming font 9
    // makes at least ten FONT records.
    int fontCount = std::max(fonts.Count(), 4);
    for (int i = 0; i < xfCount; ++i) {
        fontCount = std::max(fontCount, static_cast<int>(HexField(formats.KeyOf(i), 0, 4)) + 1);
    }
    for (int i = 0; i < fontCount; ++i) {
        WriteFont(w, fonts.KeyOf(i));
    }

    // Number formats: the workbook's own codes, and the locale's currency and accounting codes
    // (5-8, 41-44) that readers otherwise show as General.
    const TXLSNumFormatList& numbers = formats.NumberFormats();
    const TXLSStringList& own = numbers;
    // At least positions 0 to 44 are visited, so the required codes are written even when the
    // workbook's list is shorter. The qualified call reads only the stored string; for an empty
    // required entry, NumberFormats' own GetString supplies the code.
    for (int i = 0; i < std::max(own.Count(), 45); ++i) {
        const std::u16string& text = own.TXLSStringList::GetString(i);
        const bool required = (i >= 5 && i <= 8) || (i >= 41 && i <= 44);
        if (!text.empty()) {
            WriteFormat(w, i, text);
        } else if (required) {
            WriteFormat(w, i, numbers.GetString(i));
        }
    }

    // xfCount XF records follow the fonts and formats, so every XF index found by PlanWorkbook has
    // a record.
    for (int i = 0; i < xfCount; ++i) {
        WriteXF(w, formats.KeyOf(i));
    }

    // Styles in the list's order: an XF's parent is read as a position in this list.
    const TXLSStyles& styles = formats.Styles();
    for (int i = 0; i < styles.Count(); ++i) {
        // Positions in the styles list start at Base(); empty slots are skipped.
        const auto* style = static_cast<const TXLSStyleEntry*>(styles.Item(styles.Base() + i));
        if (style == nullptr) {
            continue;
        }
        // A two-character key is a built-in style whose id is read from those characters. A longer
        // key holds the style name after its first two characters. A shorter key writes nothing.
        if (style->Key.size() == 2) {
            WriteBuiltInStyle(w, style->XF, static_cast<int>(HexField(style->Key, 0, 2)));
        } else if (style->Key.size() > 2) {
            WriteNamedStyle(w, style->XF, std::u16string_view(style->Key).substr(2));
        }
    }
}

void WritePaletteIfChanged(TXLSStreamWriter& w, const TXLSPalette& palette) {
    // Only entries 8 to 63 go into the record, and it is written only when at least one of them
    // differs from its default.
    std::array<std::uint32_t, 56> colors{};
    bool changed = false;
    for (int i = 0; i < 56; ++i) {
        colors[static_cast<std::size_t>(i)] = palette.Entry(i + 8);
        changed = changed || colors[static_cast<std::size_t>(i)] !=
                                 TXLSPalette::Defaults()[static_cast<std::size_t>(i) + 8];
    }
    if (changed) {
        // The palette holds 0x00BBGGRR, which the record's red, green, blue, 0 bytes are.
        WritePalette(w, colors.data());
    }
}

void WriteExternReferences(TXLSStreamWriter& w, TXLSWorkbook& book, int sheetCount) {
    // Entry i - 1 is reference index i: the token encoder writes a 3-D reference's index less one.
    const TXLSExternSheet* table = book.ExternSheet();
    // Reference indices run from 1 to LastIndex, at most 65535; with no table or no index, neither
    // SUPBOOK nor EXTERNSHEET is written.
    const int last = table == nullptr ? 0 : std::min(table->LastIndex(), 65535);
    if (last <= 0) {
        return;
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> entries;
    entries.reserve(static_cast<std::size_t>(last));
    for (int i = 1; i <= last; ++i) {
        std::int32_t first = 0;
        std::int32_t lastPosition = 0;
        // Resolve gives 1-based sheet positions and the record stores them 0-based, so positions 2
        // and 4 become 1 and 3.
        if (table->Resolve(i, first, lastPosition) == 1) {
            entries.emplace_back(static_cast<std::uint16_t>(first - 1),
                                 static_cast<std::uint16_t>(lastPosition - 1));
        } else {
            entries.emplace_back(0xFFFF, 0xFFFF); // a deleted sheet
        }
    }
    WriteSupBook(w, sheetCount);
    WriteExternSheet(w, entries);
}

// ---- sheets
// ------------------------------------------------------------------------------------------

// A cell on its way into the row's records.
struct TOutCell {
    // RK is meaningful only for okRK, where Classify filled it; Cell points back to the heap cell
    // for its value, comment and formula.
    enum TKind : std::uint8_t { okRK, okNumber, okText, okBlank, okFormula } Kind = okBlank;
    int Col = 0;
    int XF = 15;
    std::uint32_t RK = 0;
    const TXLSCellRef* Cell = nullptr;
};

// Writes one sheet's substream and is created once per sheet by WriteWorkbookStream. FRow gathers
// one row's cells between FlushRow calls. FRunRK, FRunXF and FTokens are scratch buffers, cleared
// before each use so their storage is reused.
class TSheetWriter {
public:
    TSheetWriter(TXLSStreamWriter& w, TXLSWorkbook& book, IXLSWorksheet& sheet,
                 TXLSWriteReport& report)
        : FW(w), FBook(book), FSheet(sheet), FReport(report) {}

    void Write(const TSheetBounds& bounds);

private:
    void WriteSettings();
    void WriteColumns();
    void WriteCells(const TSheetBounds& bounds);
    void WriteBlock(int firstRow, int lastRow);
    void FlushRow(int row);
    void WriteFormulaCell(int row, const TOutCell& out);
    void WriteView();
    TOutCell Classify(const TXLSCellRef& cell) const;

    TXLSStreamWriter& FW;
    TXLSWorkbook& FBook;
    IXLSWorksheet& FSheet;
    TXLSWriteReport& FReport;
    std::vector<TOutCell> FRow; // the cells of the row being written
    std::vector<std::pair<int, std::uint32_t>> FRunRK;
    std::vector<int> FRunXF;
    std::vector<std::uint8_t> FTokens;
};

// Numbers and dates that EncodeRK accepts become RK cells, and the rest full NUMBER records; the
// XF is resolved here once per cell.
TOutCell TSheetWriter::Classify(const TXLSCellRef& cell) const {
    TOutCell out;
    out.Col = cell.Col;
    out.XF = WrittenXF(FSheet, cell);
    out.Cell = &cell;
    switch (cell.Kind()) {
    case TXLSCellKind::ckText:
        out.Kind = TOutCell::okText;
        break;
    case TXLSCellKind::ckNumber:
    case TXLSCellKind::ckDateTime:
        out.Kind = EncodeRK(cell.Number(), out.RK) ? TOutCell::okRK : TOutCell::okNumber;
        break;
    case TXLSCellKind::ckFormula:
        out.Kind = TOutCell::okFormula;
        break;
    case TXLSCellKind::ckEmpty:
        out.Kind = TOutCell::okBlank;
        break;
    }
    return out;
}

// Records go in this order: BOF, settings, COLINFO, DIMENSIONS, the cell blocks, the window
// records, merged areas, hyperlinks and EOF.
void TSheetWriter::Write(const TSheetBounds& bounds) {
    WriteBOF(FW, bkWorksheet);
    WriteSettings();
    WriteColumns();
    if (bounds.Any) {
        // DIMENSIONS takes its last row and column as one past the used area: cells A1 to C5 give
        // rows 0 to 5 and columns 0 to 3. A sheet with no written cells gets all zeros.
        WriteDimensions(FW, bounds.FirstRow, bounds.LastRow + 1, bounds.FirstCol,
                        bounds.LastCol + 1);
    } else {
        WriteDimensions(FW, 0, 0, 0, 0);
    }
    WriteCells(bounds);
    WriteView();
    std::vector<TXLSArea> areas = FSheet.CellHeap().MergedAreas();
    // Merged areas are sorted by first row, then first column, so their order in the records does
    // not depend on the heap's order.
    std::sort(areas.begin(), areas.end(), [](const TXLSArea& a, const TXLSArea& b) {
        return std::tie(a.FirstRow, a.FirstCol) < std::tie(b.FirstRow, b.FirstCol);
    });
    WriteMergedCells(FW, areas);
    for (const TXLSCustomHyperlink& link : FSheet.Hyperlinks()) {
        // A hyperlink that WriteHLink refuses is left out and counted in the report.
        if (!WriteHLink(FW, link)) {
            ++FReport.LinksDropped;
        }
    }
    WriteEOF(FW);
}

void TSheetWriter::WriteSettings() {
    WriteCalcSettings(FW);
    const TXLSPageSetup* held = FSheet.FindPageSetup();
    // A sheet with no page setup is written with a default-constructed one.
    const TXLSPageSetup setup = held != nullptr ? *held : TXLSPageSetup{};
    WriteWord(FW, rtPrintHeaders, setup.PrintHeadings ? 1 : 0);
    WriteWord(FW, rtPrintGridlines, setup.PrintGridlines ? 1 : 0);
    WriteWord(FW, rtGridSet, 1);
    FW.Begin(rtGuts);
    FW.Zeros(8);
    FW.End();
    WriteDefaultRowHeight(FW, FSheet.Rows().Default().Height);
    WriteWsBool(FW, setup.FitToPages);
    WritePageSetup(FW, setup);
    const TXLSProtection& protection = FSheet.Protection();
    // Sheet protection is written only when the sheet is protected or has a password; the globals
    // write theirs in every case.
    if (protection.Protected || protection.HasPassword()) {
        WriteProtection(FW, protection.Protected, protection.PasswordHash);
    }
    WriteDefColWidth(FW, FSheet.Columns().Default().Width);
}

void TSheetWriter::WriteColumns() {
    // Runs of neighbouring columns with the same settings share one COLINFO.
    const TXLSColumnInfoList& columns = FSheet.Columns();
    int c = 0;
    while (c <= XLSMaxCol) {
        const TXLSColumnInfo* info = columns.Find(c);
        if (info == nullptr) {
            ++c;
            continue;
        }
        // Widening stops at the first column that is missing or differs in width, XF or hidden
        // flag. Columns 2, 3 and 4 alike and 5 different give one COLINFO for 2 to 4, and another
        // starting at 5.
        int last = c;
        // Stopping below XLSMaxCol keeps last + 1 a valid column.
        while (last < XLSMaxCol) {
            const TXLSColumnInfo* next = columns.Find(last + 1);
            if (next == nullptr || next->Width != info->Width || next->XF != info->XF ||
                next->Hidden != info->Hidden) {
                break;
            }
            ++last;
        }
        WriteColInfo(FW, c, last, info->Width, info->XF, info->Hidden);
        c = last + 1;
    }
}

void TSheetWriter::WriteCells(const TSheetBounds& bounds) {
    // Blocks of 32 rows: the ROW records of the block, then its cells.
    const TXLSRowInfoList& rows = FSheet.Rows();
    // The range covers both cells and row records, so a row with only a height still gets its ROW.
    // The start values leave last below first when there are neither.
    int first = bounds.Any ? bounds.FirstRow : XLSMaxRow + 1;
    int last = bounds.Any ? bounds.LastRow : -1;
    if (rows.Count() > 0) {
        first = std::min(first, rows.FirstRow());
        last = std::max(last, rows.LastRow());
    }
    if (last < first) {
        return;
    }
    // Blocks are aligned to multiples of 32: rows 5 to 70 give blocks 5-31, 32-63 and 64-70.
    for (int block = first / 32; block <= last / 32; ++block) {
        WriteBlock(std::max(first, block * 32), std::min(last, block * 32 + 31));
    }
}

// Two passes over the block's cells. The first finds each row's column span for its ROW record,
// and the second writes the cells, so every ROW record of the block comes before its cells.
void TSheetWriter::WriteBlock(int firstRow, int lastRow) {
    struct TRowSpan {
        int First = -1;
        int Last = -1;
    };
    std::array<TRowSpan, 32> spans{};
    const TXLSArea area{firstRow, 0, lastRow, XLSMaxCol};
    FSheet.CellHeap().ForEachCellIn(area, [&](const TXLSCellRef& cell) {
        if (Written(cell)) {
            // The span's First is the column of the first cell met in the row, and Last that of
            // the last one met.
            TRowSpan& span = spans[static_cast<std::size_t>(cell.Row - firstRow)];
            if (span.First < 0) {
                span.First = cell.Col;
            }
            span.Last = cell.Col;
        }
    });
    const TXLSRowInfoList& rows = FSheet.Rows();
    for (int r = firstRow; r <= lastRow; ++r) {
        const TRowSpan& span = spans[static_cast<std::size_t>(r - firstRow)];
        const TXLSRowInfo* info = rows.FindRow(r);
        // A row with neither a row record nor written cells gets no ROW.
        if (info == nullptr && span.First < 0) {
            continue;
        }
        const TXLSRowInfo row = info != nullptr ? *info : TXLSRowInfo{};
        // The ROW record's last column is one past the last written cell, and a row without cells
        // gets 0 and 0. Without row info the default height is used and the custom-height flag
        // stays off.
        WriteRow(FW, r, span.First < 0 ? 0 : span.First, span.First < 0 ? 0 : span.Last + 1,
                 info != nullptr ? row.Height : rows.Default().Height,
                 info != nullptr && row.CustomHeight, row.Hidden, row.HasXF, row.XF);
    }
    int current = -1;
    FSheet.CellHeap().ForEachCellIn(area, [&](const TXLSCellRef& cell) {
        if (!Written(cell)) {
            return;
        }
        // A change of row flushes the cells gathered so far. The first call, with row -1, meets an
        // empty FRow and writes nothing.
        if (cell.Row != current) {
            FlushRow(current);
            current = cell.Row;
        }
        FRow.push_back(Classify(cell));
    });
    // The block's last row is still waiting in FRow.
    FlushRow(current);
}

void TSheetWriter::FlushRow(int row) {
    // Two or more neighbouring RK numbers go into one MULRK, two or more neighbouring blanks into
    // one MULBLANK; everything else gets its own record.
    std::size_t i = 0;
    while (i < FRow.size()) {
        const TOutCell& out = FRow[i];
        std::size_t run = 1;
        // Only RK numbers and blanks form runs, and only over consecutive columns: RK at columns
        // 2, 3 and 4 with text at 5 give one MULRK for 2 to 4 and one LABELSST.
        if (out.Kind == TOutCell::okRK || out.Kind == TOutCell::okBlank) {
            while (i + run < FRow.size() && FRow[i + run].Kind == out.Kind &&
                   FRow[i + run].Col == out.Col + static_cast<int>(run)) {
                ++run;
            }
        }
        // Every cell of a run counts once in the report.
        FReport.Cells += run;
        if (run >= 2 && out.Kind == TOutCell::okRK) {
            FRunRK.clear();
            for (std::size_t k = i; k < i + run; ++k) {
                FRunRK.emplace_back(FRow[k].XF, FRow[k].RK);
            }
            WriteMulRK(FW, row, out.Col, FRunRK);
        } else if (run >= 2) {
            FRunXF.clear();
            for (std::size_t k = i; k < i + run; ++k) {
                FRunXF.push_back(FRow[k].XF);
            }
            WriteMulBlank(FW, row, out.Col, FRunXF);
        } else {
            switch (out.Kind) {
            case TOutCell::okRK:
                WriteRK(FW, row, out.Col, out.XF, out.RK);
                break;
            case TOutCell::okNumber: {
                const double number = out.Cell->Number();
                // An infinite or NaN number is written as the #NUM! error cell.
                if (std::isfinite(number)) {
                    WriteNumber(FW, row, out.Col, out.XF, number);
                } else {
                    WriteBoolErr(FW, row, out.Col, out.XF, ErrNum, true);
                }
                break;
            }
            case TOutCell::okText:
                // The cell's string is written by its index in the table numbered in
                // WriteWorkbookStream; a negative index is written as 0.
                WriteLabelSST(FW, row, out.Col, out.XF,
                              static_cast<std::uint32_t>(std::max(
                                  0, FBook.StringTable().GetWriteIndex(out.Cell->SSTIndex()))));
                break;
            case TOutCell::okBlank:
                WriteBlank(FW, row, out.Col, out.XF);
                break;
            case TOutCell::okFormula:
                WriteFormulaCell(row, out);
                break;
            }
        }
        // Cell comments are not written. Each cell that has one, run members included, adds to
        // NotesDropped.
        if (out.Cell->HasComment()) {
            ++FReport.NotesDropped;
        }
        for (std::size_t k = i + 1; k < i + run; ++k) {
            if (FRow[k].Cell->HasComment()) {
                ++FReport.NotesDropped;
            }
        }
        i += run;
    }
    FRow.clear();
}

// The error a spreadsheet shows for a failed evaluation, as the displayed text has it (ErrorText):
// any floating-point fault is #NUM!.
std::uint8_t ErrorOfCode(int code) {
    // Codes not listed here, including any unknown ones, become #N/A.
    switch (code) {
    case evDivZero:
        return ErrDiv0;
    case evValue:
        return ErrValue;
    case evNoCell:
        return ErrRef;
    case evMathFault:
        return ErrNum;
    case evUnsupported:
        return ErrName;
    default:
        return ErrNA;
    }
}

// The result of an evaluation as a FORMULA record caches it.
TXLSCachedResult CachedResult(int code, const TXLSValue& value) {
    TXLSCachedResult result;
    // Any failed evaluation is cached as its matching error, whatever the value holds.
    if (code != evOk) {
        result.Kind = TXLSCachedResult::crError;
        result.Code = ErrorOfCode(code);
        return result;
    }
    switch (value.Kind()) {
    case TXLSValueKind::vkNumber:
    case TXLSValueKind::vkDate: {
        const double number =
            value.Kind() == TXLSValueKind::vkNumber ? value.AsNumber() : value.AsDate();
        // A non-finite number or date is cached as #NUM!.
        if (std::isfinite(number)) {
            result.Number = number;
        } else {
            result.Kind = TXLSCachedResult::crError;
            result.Code = ErrNum;
        }
        break;
    }
    case TXLSValueKind::vkInteger:
        result.Number = value.AsInteger();
        break;
    case TXLSValueKind::vkText:
    case TXLSValueKind::vkAnsiText:
        // ANSI text is widened with AnsiToWide. An empty result is cached as empty text, as is a
        // null value.
        result.Text =
            value.Kind() == TXLSValueKind::vkText ? value.AsText() : AnsiToWide(value.AsAnsiText());
        result.Kind =
            result.Text.empty() ? TXLSCachedResult::crEmptyText : TXLSCachedResult::crText;
        break;
    case TXLSValueKind::vkBoolean:
        result.Kind = TXLSCachedResult::crBoolean;
        result.Code = value.AsBoolean() ? 1 : 0;
        break;
    case TXLSValueKind::vkNull:
        result.Kind = TXLSCachedResult::crEmptyText;
        break;
    case TXLSValueKind::vkArray:
        result.Kind = TXLSCachedResult::crError;
        result.Code = ErrValue;
        break;
    }
    return result;
}

void TSheetWriter::WriteFormulaCell(int row, const TOutCell& out) {
    TXLSCompiledFormula* formula = FSheet.CellHeap().Formula(*out.Cell);
    // A formula cell with no compiled formula is written as a blank.
    if (formula == nullptr) {
        WriteBlank(FW, row, out.Col, out.XF);
        return;
    }
    TXLSValue value;
    TXLSMathFault fault{};
    // The evaluation gives the record's cached result, and its code also sets the error result and
    // the recalculate-on-open bit below.
    const int code = FBook.TryEvaluateFormula(FSheet.Position(), *formula, value, fault);
    const TXLSCachedResult result = CachedResult(code, value);
    TXLSCalculator* calculator = FBook.EnsureCalculator();
    FTokens.clear();
    const bool encoded = EncodeFormulaTokens(formula->Tree, calculator->FunctionTable(),
                                             FBook.ExternSheet(), 0x0600, FTokens) == xrOk;
    // Volatile formulas start with the volatile attribute: recalculate them every time. A result
    // that could not be computed asks for a calculation on open.
    std::uint16_t options = 0;
    // Only a volatile attribute as the very first token counts.
    if (FTokens.size() >= 2 && FTokens[0] == 0x19 && FTokens[1] == 0x01) {
        options |= 0x0001;
    }
    if (code != evOk) {
        options |= 0x0002;
    }
    // If encoding fails or WriteFormula refuses the record, the formula itself is lost and only
    // its result is written below.
    if (encoded && WriteFormula(FW, row, out.Col, out.XF, result, options, FTokens)) {
        ++FReport.Formulas;
        return;
    }
    // No token form: the value stands in for the formula.
    ++FReport.FormulasAsValues;
    std::uint32_t rk = 0;
    switch (result.Kind) {
    case TXLSCachedResult::crNumber:
        // A number that EncodeRK accepts takes an RK record, and any other a NUMBER record.
        if (EncodeRK(result.Number, rk)) {
            WriteRK(FW, row, out.Col, out.XF, rk);
        } else {
            WriteNumber(FW, row, out.Col, out.XF, result.Number);
        }
        break;
    case TXLSCachedResult::crText:
    case TXLSCachedResult::crEmptyText:
        // LABEL (0x0204): the text in the cell record itself (not in the shared string table,
        // which is written before the sheets).
        FW.Begin(0x0204);
        FW.U16(static_cast<std::uint32_t>(row));
        FW.U16(static_cast<std::uint32_t>(out.Col));
        FW.U16(static_cast<std::uint32_t>(out.XF));
        // At most 4000 characters of the text are kept.
        FW.String16(std::u16string_view(result.Text).substr(0, 4000));
        FW.End();
        break;
    case TXLSCachedResult::crBoolean:
        WriteBoolErr(FW, row, out.Col, out.XF, result.Code, false);
        break;
    case TXLSCachedResult::crError:
        WriteBoolErr(FW, row, out.Col, out.XF, result.Code, true);
        break;
    }
}

void TSheetWriter::WriteView() {
    const TXLSSheetView& view = FSheet.View();
    const TXLSPanes& panes = FSheet.Panes();
    const bool active = FBook.ActiveSheet() == &FSheet;
    // Headings, zeros, automatic grid colour and outline symbols shown.
    std::uint16_t options = 0x00B4;
    if (view.ShowGridlines) {
        options |= 0x0002;
    }
    // Frozen panes set two option bits together.
    if (panes.Frozen) {
        options |= 0x0108;
    }
    if (FSheet.Selected()) {
        options |= 0x0200;
    }
    if (active) {
        options |= 0x0400;
    }
    WriteWindow2(FW, options, std::clamp(view.FirstVisibleRow, 0, XLSMaxRow),
                 std::clamp(view.FirstVisibleCol, 0, XLSMaxCol));
    // SCL is written only for a zoom other than 100 that lies within 10 to 400; any other value
    // writes no SCL.
    if (view.Zoom != 100 && view.Zoom >= 10 && view.Zoom <= 400) {
        WriteScl(FW, view.Zoom);
    }
    int pane = 3;
    if (panes.Frozen) {
        const bool rows = panes.FrozenRows > 0;
        const bool cols = panes.FrozenCols > 0;
        // Frozen rows and columns give pane 0, rows only give 2, columns only give 1, and neither
        // gives 3, which is also used when there is no pane.
        pane = rows && cols ? 0 : rows ? 2 : cols ? 1 : 3;
        WritePane(FW, std::clamp(panes.FrozenCols, 0, 0xFFFF),
                  std::clamp(panes.FrozenRows, 0, 0xFFFF), std::clamp(panes.TopRow, 0, 0xFFFF),
                  std::clamp(panes.LeftCol, 0, 0xFFFF), pane);
    } else if (panes.Split) {
        // The reader's conversions inverted: y in twips from points, x from character widths.
        const auto x = static_cast<int>(std::lround(panes.SplitChars * 113.879 + 390.0));
        const auto y = static_cast<int>(std::lround(panes.SplitPoints * 20.0 + 255.0));
        pane = 0;
        WritePane(FW, std::clamp(x, 0, 0xFFFF), std::clamp(y, 0, 0xFFFF),
                  std::clamp(panes.TopRow, 0, 0xFFFF), std::clamp(panes.LeftCol, 0, 0xFFFF), pane);
    }
    TXLSArea selection = view.Selection;
    // Each last row and column is clamped to at least its first, so a selection of rows 10 to 4 is
    // written as row 10 alone.
    selection.FirstRow = std::clamp(selection.FirstRow, 0, XLSMaxRow);
    selection.LastRow = std::clamp(selection.LastRow, selection.FirstRow, XLSMaxRow);
    selection.FirstCol = std::clamp(selection.FirstCol, 0, XLSMaxCol);
    selection.LastCol = std::clamp(selection.LastCol, selection.FirstCol, XLSMaxCol);
    WriteSelection(FW, pane, selection);
}

} // namespace

// Builds the whole BIFF8 stream in memory: the plan, the shared strings, the globals, then one
// substream per sheet. The report is reset first, and a local one is used when the caller passes
// none. On failure, stream is left unchanged.
int WriteWorkbookStream(TXLSWorkbook& book, std::vector<std::uint8_t>& stream,
                        TXLSWriteReport* report) {
    TXLSWriteReport local;
    TXLSWriteReport& r = report != nullptr ? *report : local;
    r = TXLSWriteReport{};
    TXLSWorkSheets& sheets = book.WorkSheets();
    const int sheetCount = sheets.Count();
    const TWorkbookPlan plan = PlanWorkbook(book);
    TXLSXFList& formats = book.XFList();
    // There are at least 16 XF records, and enough for the highest XF the plan found: XF 40 in a
    // list of 30 makes 41.
    const int xfCount = std::max({formats.Count(), 16, plan.MaxXF + 1});

    // The shared strings: every text a cell refers to, numbered in the table's order.
    TXLSStringTable& strings = book.StringTable();
    // Strings are numbered before any cell is written, so every LABELSST index matches the SST
    // built here. Only strings with a write index of 0 or above go in, in index order.
    strings.NumberForWriting();
    std::vector<std::u16string_view> texts;
    for (int i = 1; i <= strings.HighIndex(); ++i) {
        if (strings.GetWriteIndex(i) >= 0) {
            texts.push_back(strings.GetText(i));
        }
    }

    TXLSStreamWriter w;
    WriteBOF(w, bkGlobals);
    WriteWord(w, rtInterfaceHdr, 1200);
    WriteWord(w, rtMms, 0);
    WriteEmpty(w, rtInterfaceEnd);
    WriteWriteAccess(w, u"");
    WriteWord(w, rtCodePage, 1200);
    WriteWord(w, rtDsf, 0);
    WriteTabId(w, sheetCount);
    WriteWord(w, rtFnGroupCount, 14);
    WriteWord(w, rtWindowProtect, 0);
    const TXLSProtection& protection = book.Protection();
    WriteProtection(w, protection.Protected, protection.PasswordHash);
    WriteWord(w, rtProt4Rev, 0);
    WriteWord(w, rtProt4RevPass, 0);
    const IXLSWorksheet* active = book.ActiveSheet();
    // WINDOW1 takes the active sheet as a 0-based position, and the first visible tab is clamped
    // into the sheet range.
    WriteWindow1(w, active != nullptr ? active->Position() - 1 : 0,
                 std::clamp(book.FirstVisibleSheet(), 0, std::max(0, sheetCount - 1)));
    WriteWord(w, rtBackup, 0);
    WriteWord(w, rtHideObj, 0);
    // Serial numbers mean other days in the 1904 system: the copy must keep the original's.
    WriteWord(w, rtDateMode, book.DateSystem() == TXLSDateSystem::ds1904 ? 1 : 0);
    WriteWord(w, rtPrecision, 1);
    WriteWord(w, rtRefreshAll, 0);
    WriteWord(w, rtBookBool, 0);
    WriteFormats(w, formats, xfCount);
    WritePaletteIfChanged(w, book.Palette());
    WriteWord(w, rtUsesElfs, 0);
    // WriteBoundSheet returns where each BOUNDSHEET keeps its stream offset; the offsets are
    // filled in once each sheet's position is known.
    std::vector<std::size_t> offsets;
    for (int p = 1; p <= sheetCount; ++p) {
        offsets.push_back(WriteBoundSheet(w, sheets.SheetAt(p)->Name()));
    }
    w.Begin(rtCountry);
    w.U16(1);
    w.U16(1);
    w.End();
    WriteExternReferences(w, book, sheetCount);
    // The total count of string uses is capped at UINT32_MAX for its 32-bit field.
    WriteSST(w, static_cast<std::uint32_t>(std::min<std::int64_t>(strings.TotalRefs(), UINT32_MAX)),
             texts);
    WriteEOF(w);

    for (int p = 1; p <= sheetCount; ++p) {
        // The sheet's BOUNDSHEET gets the position of the BOF written next.
        w.PatchU32(offsets[static_cast<std::size_t>(p - 1)],
                   static_cast<std::uint32_t>(w.Position()));
        TSheetWriter sheetWriter(w, book, *sheets.SheetAt(p), r);
        sheetWriter.Write(plan.Bounds[static_cast<std::size_t>(p - 1)]);
        ++r.Sheets;
    }
    // Any record longer than BiffMaxBody, or a stream beyond 32-bit offsets, fails the whole
    // write.
    if (w.Failed() || w.Data().size() > UINT32_MAX) {
        return xrFailed;
    }
    stream = std::move(w.Data());
    return xrOk;
}

// Puts the stream in a compound file under the name Workbook, and copies in the workbook's macro
// storage when it has one. A short write, a failed copy or an empty saved file returns xrFailed.
int WriteWorkbookFile(TXLSWorkbook& book, std::vector<std::uint8_t>& file,
                      TXLSWriteReport* report) {
    std::vector<std::uint8_t> stream;
    if (WriteWorkbookStream(book, stream, report) != xrOk) {
        return xrFailed;
    }
    TXLSOleWriter writer;
    TXLSOleWriteStorage root = writer.Root();
    TXLSOleWriteStream workbook;
    if (root.CreateStream(u"Workbook", workbook) != xrOk ||
        workbook.Write(stream) != stream.size()) {
        return xrFailed;
    }
    // The writer holds its own copy now.
    std::vector<std::uint8_t>().swap(stream);
    if (const TXLSFileStorage* macros = book.VBAStorage()) {
        if (macros->Write(root) != xrOk) {
            return xrFailed;
        }
    }
    file = writer.Save();
    return file.empty() ? xrFailed : xrOk;
}

int SaveWorkbookFile(TXLSWorkbook& book, const std::filesystem::path& fileName,
                     TXLSWriteReport* report) {
    std::vector<std::uint8_t> file;
    if (WriteWorkbookFile(book, file, report) != xrOk) {
        return xrFailed;
    }
    // A temporary file beside the target, renamed over it once complete: the target is either
    // the old file or the whole new one.
    std::random_device random;
    std::filesystem::path temporary = fileName;
    // The temporary name adds a random number below one million to the target's name.
    temporary += ".saving-" + std::to_string(random() % 1000000u);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // If the temporary file cannot be opened, the target is untouched.
        if (!out) {
            return xrWriteFailed;
        }
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
        out.flush();
        // A failed write or flush removes the partial temporary file; errors from removing it are
        // ignored.
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return xrWriteFailed;
        }
    }
    std::error_code error;
    // A failed rename also removes the temporary file, leaving the target as it was.
    std::filesystem::rename(temporary, fileName, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return xrWriteFailed;
    }
    return xrOk;
}

} // namespace xls
