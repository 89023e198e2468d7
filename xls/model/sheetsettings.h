// Per-sheet settings besides the cells: row and column lists, view, panes, page setup,
// protection and hyperlinks.
#pragma once

#include "xls/model/cellref.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xls {

class TXLSXFList;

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
    const TXLSColumnInfo& Default() const { return FDefault; }

    int FirstCol() const { return FFirstCol; }
    int LastCol() const { return FLastCol; }
    int Count() const { return FCount; }

private:
    TXLSColumnInfo* Force(int col);

    TXLSXFList& FXFList;
    // The slots in place (a column record often covers every column of a sheet), made with the
    // first column setting: slot c holds settings while Used has bit c.
    struct TSlots {
        std::array<TXLSColumnInfo, XLSColCount> Slots{};
        std::array<std::uint64_t, XLSColCount / 64> Used{};
    };
    std::unique_ptr<TSlots> FSlots;
    TXLSColumnInfo FDefault{2340, 0, false};
    std::uint16_t FFirstCol = 0, FLastCol = 0, FCount = 0;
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
    const TXLSRowInfo& Default() const { return FDefault; }

    int FirstRow() const { return FFirstRow; }
    int LastRow() const { return FLastRow; }
    int Count() const { return FCount; }

private:
    // Small pages: most sheets use a few dozen rows, and each sheet's first page is cleared when
    // it is made.
    static constexpr int PageBits = 6;
    static constexpr int PageRows = 1 << PageBits;
    struct TPage {
        std::array<TXLSRowInfo, PageRows> Rows;
        std::array<bool, PageRows> Present{};
    };
    TXLSXFList& FXFList;
    std::vector<std::unique_ptr<TPage>> FPages; // row >> PageBits -> page
    TXLSRowInfo FDefault{255, true, false, false, 0};
    int FFirstRow = 0, FLastRow = 0, FCount = 0;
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

    // Editing (pagesetup.cpp), checked against what the sheet's print records can hold: xrOk, or
    // xrFailed with the setup unchanged.
    // Margins in inches: finite and not negative.
    [[nodiscard]] int SetMargins(double left, double right, double top, double bottom);
    [[nodiscard]] int SetHeaderFooterMargins(double header, double footer);
    [[nodiscard]] int SetOrientation(int orientation); // 1 portrait, 2 landscape
    [[nodiscard]] int SetPaperSize(int paperSize);     // the printer's paper code, 0..65535
    // Printing at a scale of 10..400 percent (fitting to pages is switched off).
    [[nodiscard]] int SetZoom(int percent);
    // Printing fitted to pages: 0..32767 each, 0 for "as many as needed", not both 0.
    [[nodiscard]] int SetFitToPages(int wide, int tall);
    // Header and footer sections. A section may hold the codes of the HEADER record (&P page,
    // &D date, "&&" an ampersand, ...) but no code that opens a section (&L, &C, &R) and no "&"
    // at its end; the whole text (HeaderText) holds at most 255 characters.
    [[nodiscard]] int SetHeader(std::u16string_view left, std::u16string_view center,
                                std::u16string_view right);
    [[nodiscard]] int SetFooter(std::u16string_view left, std::u16string_view center,
                                std::u16string_view right);
    // The texts of the HEADER and FOOTER records: "&L", "&C", "&R" before the sections that are
    // not empty; reading such a text gives the same sections back.
    [[nodiscard]] std::u16string HeaderText() const;
    [[nodiscard]] std::u16string FooterText() const;
};

// The 16-bit password verifier that PROTECT/PASSWORD records keep for a workbook or a sheet,
// of a password given as Windows-1252 bytes. A hash, not a secret: readers only compare it.
[[nodiscard]] std::uint16_t PasswordHash(std::string_view ansi) noexcept;
// The same for a password given as UTF-16: xrOk and the hash; xrFailed for a password longer than
// 15 characters or with a character outside Windows-1252 (the hash is defined on at most 15
// 8-bit characters). The empty password hashes to 0, "no password".
[[nodiscard]] int PasswordHashOf(std::u16string_view password, std::uint16_t& hash);

// Protection of a workbook's structure or of a sheet (workbook_protect.cpp). A hash read from a
// file is kept as read: the password itself is never known, only compared.
struct TXLSProtection {
    bool Protected = false;
    std::uint16_t PasswordHash = 0;
    bool HasPassword() const { return PasswordHash != 0; }

    // Protected without a password (a stored hash goes).
    void Protect() {
        Protected = true;
        PasswordHash = 0;
    }
    // Protected with the password's hash (the empty password: none). xrFailed, and nothing
    // changes, when the password cannot be hashed (PasswordHashOf).
    [[nodiscard]] int Protect(std::u16string_view password);
    // Not protected, no password.
    void Unprotect() {
        Protected = false;
        PasswordHash = 0;
    }
    // Unprotect when there is no password or the password matches the stored hash; otherwise
    // xrFailed and the protection stays.
    [[nodiscard]] int Unprotect(std::u16string_view password);
    // Whether the password opens this protection (any password when none is stored).
    [[nodiscard]] bool PasswordMatches(std::u16string_view password) const;
};

struct TXLSCustomHyperlink {
    std::uint8_t LinkKind = 3; // 0 URL, 1 plain address, 2 file, 3 location only
    int FirstRow = 0, LastRow = 0, FirstColumn = 0, LastColumn = 0;
    std::u16string Tooltip, Description, TargetFrame, Address, Location;
    int Index = 0; // 1-based position in the sheet's list
};

} // namespace xls
