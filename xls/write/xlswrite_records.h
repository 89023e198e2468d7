// One writer per BIFF8 record, plain like the reader's handlers: each takes the stream and what the
// record says, and appends the record (the layout in a comment above each definition).
#pragma once

#include "xls/base/biffrecords.h"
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
