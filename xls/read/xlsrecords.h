// The BIFF record types the reader knows: one list of (name, id, text) expanded into the enum the
// dispatchers switch over and the name table that tools and tests print.
#pragma once

#include <cstdint>
#include <string_view>

namespace xls {

// X(enumerator, id, printed name). Records that no handler takes are listed too when the reader
// or the tools refer to them by name.
#define XLS_RECORD_TYPES(X)                                                                        \
    X(rtFormula, 0x0006, "FORMULA")                                                                \
    X(rtEOF, 0x000A, "EOF")                                                                        \
    X(rtProtect, 0x0012, "PROTECT")                                                                \
    X(rtPassword, 0x0013, "PASSWORD")                                                              \
    X(rtHeader, 0x0014, "HEADER")                                                                  \
    X(rtFooter, 0x0015, "FOOTER")                                                                  \
    X(rtExternSheet, 0x0017, "EXTERNSHEET")                                                        \
    X(rtName, 0x0018, "NAME")                                                                      \
    X(rtVerticalPageBreaks, 0x001A, "VERTICALPAGEBREAKS")                                          \
    X(rtHorizontalPageBreaks, 0x001B, "HORIZONTALPAGEBREAKS")                                      \
    X(rtNote, 0x001C, "NOTE")                                                                      \
    X(rtSelection, 0x001D, "SELECTION")                                                            \
    X(rtDateMode, 0x0022, "DATEMODE")                                                              \
    X(rtExternName, 0x0023, "EXTERNNAME")                                                          \
    X(rtLeftMargin, 0x0026, "LEFTMARGIN")                                                          \
    X(rtRightMargin, 0x0027, "RIGHTMARGIN")                                                        \
    X(rtTopMargin, 0x0028, "TOPMARGIN")                                                            \
    X(rtBottomMargin, 0x0029, "BOTTOMMARGIN")                                                      \
    X(rtPrintHeaders, 0x002A, "PRINTHEADERS")                                                      \
    X(rtPrintGridlines, 0x002B, "PRINTGRIDLINES")                                                  \
    X(rtFilePass, 0x002F, "FILEPASS")                                                              \
    X(rtFont, 0x0031, "FONT")                                                                      \
    X(rtContinue, 0x003C, "CONTINUE")                                                              \
    X(rtWindow1, 0x003D, "WINDOW1")                                                                \
    X(rtPane, 0x0041, "PANE")                                                                      \
    X(rtCodePage, 0x0042, "CODEPAGE")                                                              \
    X(rtDefColWidth, 0x0055, "DEFCOLWIDTH")                                                        \
    X(rtObj, 0x005D, "OBJ")                                                                        \
    X(rtColInfo, 0x007D, "COLINFO")                                                                \
    X(rtWsBool, 0x0081, "WSBOOL")                                                                  \
    X(rtHCenter, 0x0083, "HCENTER")                                                                \
    X(rtVCenter, 0x0084, "VCENTER")                                                                \
    X(rtBoundSheet, 0x0085, "BOUNDSHEET")                                                          \
    X(rtPalette, 0x0092, "PALETTE")                                                                \
    X(rtStandardWidth, 0x0099, "STANDARDWIDTH")                                                    \
    X(rtScl, 0x00A0, "SCL")                                                                        \
    X(rtSetup, 0x00A1, "SETUP")                                                                    \
    X(rtMulRk, 0x00BD, "MULRK")                                                                    \
    X(rtMulBlank, 0x00BE, "MULBLANK")                                                              \
    X(rtRString, 0x00D6, "RSTRING")                                                                \
    X(rtXF, 0x00E0, "XF")                                                                          \
    X(rtMergedCells, 0x00E5, "MERGEDCELLS")                                                        \
    X(rtMsoDrawing, 0x00EC, "MSODRAWING")                                                          \
    X(rtSST, 0x00FC, "SST")                                                                        \
    X(rtLabelSST, 0x00FD, "LABELSST")                                                              \
    X(rtExtSST, 0x00FF, "EXTSST")                                                                  \
    X(rtSupBook, 0x01AE, "SUPBOOK")                                                                \
    X(rtTxo, 0x01B6, "TXO")                                                                        \
    X(rtHLink, 0x01B8, "HLINK")                                                                    \
    X(rtDimensions, 0x0200, "DIMENSIONS")                                                          \
    X(rtBlank, 0x0201, "BLANK")                                                                    \
    X(rtNumber, 0x0203, "NUMBER")                                                                  \
    X(rtLabel, 0x0204, "LABEL")                                                                    \
    X(rtBoolErr, 0x0205, "BOOLERR")                                                                \
    X(rtString, 0x0207, "STRING")                                                                  \
    X(rtRow, 0x0208, "ROW")                                                                        \
    X(rtArray, 0x0221, "ARRAY")                                                                    \
    X(rtDefaultRowHeight, 0x0225, "DEFAULTROWHEIGHT")                                              \
    X(rtTable, 0x0236, "TABLE")                                                                    \
    X(rtWindow2, 0x023E, "WINDOW2")                                                                \
    X(rtRK, 0x027E, "RK")                                                                          \
    X(rtStyle, 0x0293, "STYLE")                                                                    \
    X(rtFormat, 0x041E, "FORMAT")                                                                  \
    X(rtShrFmla, 0x04BC, "SHRFMLA")                                                                \
    X(rtHLinkTooltip, 0x0800, "HLINKTOOLTIP")                                                      \
    X(rtBOF, 0x0809, "BOF")

// Record ids; a plain enum over 16 bits so that a record header's type switches on it directly.
enum TXLSRecordType : std::uint16_t {
// Each list entry becomes "name = (id)," and the trailing comma after the last one is allowed in
// an enum. The parentheses keep an id written as an expression whole. An id above 0xFFFF would be
// a narrowing error against the 16-bit underlying type, so every listed id must fit in a record
// header's type field.
#define XLS_RECORD_ENUM(name, id, text) name = (id),
    // Adding an entry to XLS_RECORD_TYPES adds both the enumerator and its printed name, so the
    // two cannot drift apart. Every id must stay unique: a duplicate would still compile here but
    // would fail in RecordName's switch as a repeated case label. The order of entries does not
    // matter.
    XLS_RECORD_TYPES(XLS_RECORD_ENUM)
#undef XLS_RECORD_ENUM
};

// The printed name of a record id ("LABELSST"), or the empty text for an id not in the list.
[[nodiscard]] constexpr std::string_view RecordName(std::uint16_t id) noexcept {
    // Being constexpr and noexcept, the lookup can run at compile time. For example,
    // RecordName(0x00FC) yields "SST" and RecordName(0x003C) yields "CONTINUE". The 16-bit id is
    // compared against the enumerators, which share its underlying type.
    switch (id) {
// Each entry becomes a case label on its enumerator that returns the string literal. The view
// points at a literal with static storage, so it stays valid for as long as the program runs,
// whoever holds it.
#define XLS_RECORD_NAME(name, id, text)                                                            \
    case name:                                                                                     \
        return text;
        // The same list that built the enum is expanded again, so every enumerator has exactly one
        // case here and no listed id falls through to the default.
        XLS_RECORD_TYPES(XLS_RECORD_NAME)
#undef XLS_RECORD_NAME
    default:
        // Every listed name is non-empty, so an empty result tells a caller the id is unknown. For
        // example, 0x0001 is not in the list. A default-constructed view has a null data pointer
        // as well as size zero, so it must be printed by its size rather than as a C string.
        return {};
    }
}

// BOF substream kinds (16-bit value at offset 2 of a BOF record).
enum TXLSSubstreamKind : std::uint16_t {
    // These values are compared with the 16-bit field read from a BOF record. Because this is a
    // plain enum on the same underlying type, that field can be switched on or compared directly
    // without a cast.
    bkGlobals = 0x0005,
    // This is a distinct kind value from the others here, so a BOF of this kind can be told apart
    // from a worksheet or chart substream.
    bkVBModule = 0x0006,
    // A worksheet substream holds the cell records listed above, such as LABELSST, NUMBER, RK,
    // MULRK and FORMULA.
    bkWorksheet = 0x0010,
    // A chart substream is marked by its own kind value, separate from worksheets, even though
    // both begin with a BOF record.
    bkChart = 0x0020,
    // A macro sheet is another kind value a BOF may carry; it is named here so that a BOF of this
    // kind can be recognized by name.
    bkMacroSheet = 0x0040,
    // Unlike the others, this value lies in the high byte of the field, so a check that read only
    // the low byte would not see it.
    bkWorkspace = 0x0100,
};

// BIFF versions of a globals BOF that the reader accepts.
inline constexpr std::uint16_t XLSBiff5 = 0x0500; // BIFF5 and BIFF7
// BIFF8 is the version that carries the SST shared-string table with its per-string flags byte,
// which LABELSST cells refer to. This value and XLSBiff5 differ only in the high byte, and a
// globals BOF's version is matched against them as whole 16-bit numbers.
inline constexpr std::uint16_t XLSBiff8 = 0x0600;

} // namespace xls
