// One writer per BIFF8 record, plain like the reader's handlers: each takes the stream and what the
// record says, and appends the record (the layout in a comment above each definition).
#pragma once

#include "xls/write/biffwriter.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xls {

struct TXLSCustomHyperlink;
struct TXLSPageSetup;
struct TXLSArea;

// The records the writer emits.
enum TXLSWriteRecord : std::uint16_t {
    wrFormula = 0x0006,
    wrEOF = 0x000A,
    wrCalcCount = 0x000C,
    wrCalcMode = 0x000D,
    wrPrecision = 0x000E,
    wrRefMode = 0x000F,
    wrDelta = 0x0010,
    wrIteration = 0x0011,
    wrProtect = 0x0012,
    wrPassword = 0x0013,
    wrHeader = 0x0014,
    wrFooter = 0x0015,
    wrExternSheet = 0x0017,
    wrWindowProtect = 0x0019,
    wrVPageBreaks = 0x001A,
    wrHPageBreaks = 0x001B,
    wrSelection = 0x001D,
    wrDateMode = 0x0022,
    wrLeftMargin = 0x0026,
    wrRightMargin = 0x0027,
    wrTopMargin = 0x0028,
    wrBottomMargin = 0x0029,
    wrPrintHeaders = 0x002A,
    wrPrintGridlines = 0x002B,
    wrFont = 0x0031,
    wrWindow1 = 0x003D,
    wrBackup = 0x0040,
    wrPane = 0x0041,
    wrCodePage = 0x0042,
    wrDefColWidth = 0x0055,
    wrWriteAccess = 0x005C,
    wrSaveRecalc = 0x005F,
    wrColInfo = 0x007D,
    wrGuts = 0x0080,
    wrWsBool = 0x0081,
    wrGridSet = 0x0082,
    wrHCenter = 0x0083,
    wrVCenter = 0x0084,
    wrBoundSheet = 0x0085,
    wrCountry = 0x008C,
    wrHideObj = 0x008D,
    wrPalette = 0x0092,
    wrStandardWidth = 0x0099,
    wrFnGroupCount = 0x009C,
    wrScl = 0x00A0,
    wrSetup = 0x00A1,
    wrMulRk = 0x00BD,
    wrMulBlank = 0x00BE,
    wrMms = 0x00C1,
    wrBookBool = 0x00DA,
    wrXF = 0x00E0,
    wrInterfaceHdr = 0x00E1,
    wrInterfaceEnd = 0x00E2,
    wrMergedCells = 0x00E5,
    wrSST = 0x00FC,
    wrLabelSST = 0x00FD,
    wrExtSST = 0x00FF,
    wrTabId = 0x013D,
    wrUsesElfs = 0x0160,
    wrDsf = 0x0161,
    wrSupBook = 0x01AE,
    wrProt4Rev = 0x01AF,
    wrHLink = 0x01B8,
    wrRefreshAll = 0x01B7,
    wrProt4RevPass = 0x01BC,
    wrDimensions = 0x0200,
    wrBlank = 0x0201,
    wrNumber = 0x0203,
    wrBoolErr = 0x0205,
    wrString = 0x0207,
    wrRow = 0x0208,
    wrDefaultRowHeight = 0x0225,
    wrWindow2 = 0x023E,
    wrStyle = 0x0293,
    wrBOF = 0x0809,
    wrHLinkTooltip = 0x0800,
    wrFormat = 0x041E,
};

// BOF substream kinds.
inline constexpr std::uint16_t BofGlobals = 0x0005;
inline constexpr std::uint16_t BofWorksheet = 0x0010;
// At most this many areas go into one MERGEDCELLS record.
inline constexpr std::size_t MergedAreasPerRecord = 1026;
// Error codes of BOOLERR records and cached formula results.
inline constexpr std::uint8_t ErrNull = 0x00, ErrDiv0 = 0x07, ErrValue = 0x0F, ErrRef = 0x17,
                              ErrName = 0x1D, ErrNum = 0x24, ErrNA = 0x2A;

// ---- numbers -----------------------------------------------------------------------------------

// The RK form of a number when one decodes back to exactly the same double (integer, integer
// hundredths, the top 30 bits of the double, or those hundredths), tried in that order.
bool EncodeRK(double value, std::uint32_t& rk) noexcept;
// The number an RK value stands for (as readers decode it).
double DecodeRK(std::uint32_t rk) noexcept;

// ---- globals -----------------------------------------------------------------------------------

void WriteBOF(TXLSStreamWriter& w, std::uint16_t kind);
void WriteEOF(TXLSStreamWriter& w);
void WriteWord(TXLSStreamWriter& w, std::uint16_t id, std::uint16_t value);
void WriteEmpty(TXLSStreamWriter& w, std::uint16_t id);
void WriteWriteAccess(TXLSStreamWriter& w, std::u16string_view user);
void WriteTabId(TXLSStreamWriter& w, int sheets);
void WriteWindow1(TXLSStreamWriter& w, int activeSheet, int firstVisible);
// A FONT record from a font key of the format list.
void WriteFont(TXLSStreamWriter& w, std::u16string_view fontKey);
void WriteFormat(TXLSStreamWriter& w, int index, std::u16string_view text);
// An XF record from an XF key of the format list.
void WriteXF(TXLSStreamWriter& w, std::u16string_view xfKey);
void WriteBuiltInStyle(TXLSStreamWriter& w, int xf, int number);
void WriteNamedStyle(TXLSStreamWriter& w, int xf, std::u16string_view name);
// Colours 8..63 as 0x00BBGGRR.
void WritePalette(TXLSStreamWriter& w, const std::uint32_t* colors56);
// Answers the stream position of the sheet offset, patched once the sheet's BOF is placed.
std::size_t WriteBoundSheet(TXLSStreamWriter& w, std::u16string_view name);
void WriteSupBook(TXLSStreamWriter& w, int sheets);
// Entries (first sheet, last sheet), 0-based; 0xFFFF for a reference that no longer resolves.
void WriteExternSheet(TXLSStreamWriter& w,
                      const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries);
// SST over the texts (each cut to MaxTextLength characters) with its CONTINUE records, then
// EXTSST with a bucket of max(n / 128 + 1, 8) strings per entry. `total` is the number of text
// cells that refer to the table.
void WriteSST(TXLSStreamWriter& w, std::uint32_t total,
              const std::vector<std::u16string_view>& texts);
inline constexpr std::size_t MaxTextLength = 32767;

// ---- worksheets
// ----------------------------------------------------------------------------------

void WriteCalcSettings(TXLSStreamWriter& w);
void WriteDefaultRowHeight(TXLSStreamWriter& w, int twips);
void WriteWsBool(TXLSStreamWriter& w, bool fitToPage);
void WritePageSetup(TXLSStreamWriter& w, const TXLSPageSetup& setup);
void WriteDefColWidth(TXLSStreamWriter& w, int width);
void WriteColInfo(TXLSStreamWriter& w, int firstCol, int lastCol, int width, int xf, bool hidden);
void WriteDimensions(TXLSStreamWriter& w, int firstRow, int lastRowPlus1, int firstCol,
                     int lastColPlus1);
void WriteRow(TXLSStreamWriter& w, int row, int firstCol, int lastColPlus1, int heightTwips,
              bool customHeight, bool hidden, bool hasXF, int xf);
void WriteNumber(TXLSStreamWriter& w, int row, int col, int xf, double value);
void WriteRK(TXLSStreamWriter& w, int row, int col, int xf, std::uint32_t rk);
// Adjacent cells of one row from firstCol: (XF, RK) pairs / XFs.
void WriteMulRK(TXLSStreamWriter& w, int row, int firstCol,
                const std::vector<std::pair<int, std::uint32_t>>& cells);
void WriteMulBlank(TXLSStreamWriter& w, int row, int firstCol, const std::vector<int>& xfs);
void WriteLabelSST(TXLSStreamWriter& w, int row, int col, int xf, std::uint32_t index);
void WriteBlank(TXLSStreamWriter& w, int row, int col, int xf);
void WriteBoolErr(TXLSStreamWriter& w, int row, int col, int xf, std::uint8_t value, bool error);

// The cached result of a formula as the FORMULA record holds it.
struct TXLSCachedResult {
    enum TKind : std::uint8_t { crNumber, crText, crBoolean, crError, crEmptyText } Kind = crNumber;
    double Number = 0;
    std::u16string Text;
    std::uint8_t Code = 0; // boolean 0/1 or an error code
};
// The longest token array a cell formula may have in BIFF8 (the spreadsheet program refuses
// longer ones, although a record would hold them).
inline constexpr std::size_t MaxFormulaTokens = 1800;
// FORMULA (+ STRING for a non-empty text result). False, with nothing written, when the tokens
// are longer than MaxFormulaTokens.
bool WriteFormula(TXLSStreamWriter& w, int row, int col, int xf, const TXLSCachedResult& result,
                  std::uint16_t options, std::span<const std::uint8_t> tokens);
void WriteStringRecord(TXLSStreamWriter& w, std::u16string_view text);
void WriteWindow2(TXLSStreamWriter& w, std::uint16_t options, int topRow, int leftCol);
void WriteScl(TXLSStreamWriter& w, int zoomPercent);
void WritePane(TXLSStreamWriter& w, int x, int y, int topRow, int leftCol, int activePane);
void WriteSelection(TXLSStreamWriter& w, int pane, const TXLSArea& area);
// MERGEDCELLS records of at most MergedAreasPerRecord areas each.
void WriteMergedCells(TXLSStreamWriter& w, const std::vector<TXLSArea>& areas);
// HLINK and, with a tooltip, HLINKTOOLTIP. False, with nothing written, when it would not fit a
// record.
bool WriteHLink(TXLSStreamWriter& w, const TXLSCustomHyperlink& link);

// Workbook or sheet protection: PROTECT, and PASSWORD with its hash.
void WriteProtection(TXLSStreamWriter& w, bool isProtected, std::uint16_t passwordHash);

} // namespace xls
