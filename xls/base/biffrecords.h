// The BIFF record types the reader and the writer know: one list of (name, id, text) expanded into
// the enum the reader's dispatchers switch over and the writer emits, and the name table that tools
// and tests print.
#pragma once

#include <cstdint>
#include <string_view>

namespace xls {

// X(enumerator, id, printed name). Records that no read handler takes are listed too when the
// writer emits them or the tools refer to them by name.
#define XLS_RECORD_TYPES(X)                                                                        \
    X(rtFormula, 0x0006, "FORMULA")                                                                \
    X(rtEOF, 0x000A, "EOF")                                                                        \
    X(rtCalcCount, 0x000C, "CALCCOUNT")                                                            \
    X(rtCalcMode, 0x000D, "CALCMODE")                                                              \
    X(rtPrecision, 0x000E, "PRECISION")                                                            \
    X(rtRefMode, 0x000F, "REFMODE")                                                                \
    X(rtDelta, 0x0010, "DELTA")                                                                    \
    X(rtIteration, 0x0011, "ITERATION")                                                            \
    X(rtProtect, 0x0012, "PROTECT")                                                                \
    X(rtPassword, 0x0013, "PASSWORD")                                                              \
    X(rtHeader, 0x0014, "HEADER")                                                                  \
    X(rtFooter, 0x0015, "FOOTER")                                                                  \
    X(rtExternSheet, 0x0017, "EXTERNSHEET")                                                        \
    X(rtName, 0x0018, "NAME")                                                                      \
    X(rtWindowProtect, 0x0019, "WINDOWPROTECT")                                                    \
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
    X(rtBackup, 0x0040, "BACKUP")                                                                  \
    X(rtPane, 0x0041, "PANE")                                                                      \
    X(rtCodePage, 0x0042, "CODEPAGE")                                                              \
    X(rtDefColWidth, 0x0055, "DEFCOLWIDTH")                                                        \
    X(rtWriteAccess, 0x005C, "WRITEACCESS")                                                        \
    X(rtObj, 0x005D, "OBJ")                                                                        \
    X(rtSaveRecalc, 0x005F, "SAVERECALC")                                                          \
    X(rtColInfo, 0x007D, "COLINFO")                                                                \
    X(rtGuts, 0x0080, "GUTS")                                                                      \
    X(rtWsBool, 0x0081, "WSBOOL")                                                                  \
    X(rtGridSet, 0x0082, "GRIDSET")                                                                \
    X(rtHCenter, 0x0083, "HCENTER")                                                                \
    X(rtVCenter, 0x0084, "VCENTER")                                                                \
    X(rtBoundSheet, 0x0085, "BOUNDSHEET")                                                          \
    X(rtCountry, 0x008C, "COUNTRY")                                                                \
    X(rtHideObj, 0x008D, "HIDEOBJ")                                                                \
    X(rtPalette, 0x0092, "PALETTE")                                                                \
    X(rtStandardWidth, 0x0099, "STANDARDWIDTH")                                                    \
    X(rtFnGroupCount, 0x009C, "FNGROUPCOUNT")                                                      \
    X(rtScl, 0x00A0, "SCL")                                                                        \
    X(rtSetup, 0x00A1, "SETUP")                                                                    \
    X(rtMulRk, 0x00BD, "MULRK")                                                                    \
    X(rtMulBlank, 0x00BE, "MULBLANK")                                                              \
    X(rtMms, 0x00C1, "MMS")                                                                        \
    X(rtRString, 0x00D6, "RSTRING")                                                                \
    X(rtBookBool, 0x00DA, "BOOKBOOL")                                                              \
    X(rtXF, 0x00E0, "XF")                                                                          \
    X(rtInterfaceHdr, 0x00E1, "INTERFACEHDR")                                                      \
    X(rtInterfaceEnd, 0x00E2, "INTERFACEEND")                                                      \
    X(rtMergedCells, 0x00E5, "MERGEDCELLS")                                                        \
    X(rtMsoDrawing, 0x00EC, "MSODRAWING")                                                          \
    X(rtSST, 0x00FC, "SST")                                                                        \
    X(rtLabelSST, 0x00FD, "LABELSST")                                                              \
    X(rtExtSST, 0x00FF, "EXTSST")                                                                  \
    X(rtTabId, 0x013D, "TABID")                                                                    \
    X(rtUsesElfs, 0x0160, "USESELFS")                                                              \
    X(rtDsf, 0x0161, "DSF")                                                                        \
    X(rtSupBook, 0x01AE, "SUPBOOK")                                                                \
    X(rtProt4Rev, 0x01AF, "PROT4REV")                                                              \
    X(rtTxo, 0x01B6, "TXO")                                                                        \
    X(rtRefreshAll, 0x01B7, "REFRESHALL")                                                          \
    X(rtHLink, 0x01B8, "HLINK")                                                                    \
    X(rtProt4RevPass, 0x01BC, "PROT4REVPASS")                                                      \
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
// Turns each list entry into one enumerator whose value is the given id, dropping the printed
// name: X(rtEOF, 0x000A, "EOF") becomes rtEOF = (0x000A),. The comma after the last entry is
// allowed in an enum. The helper is undefined right after use so it does not reach files that
// include this header. A repeated enumerator name fails to compile here. Two entries with the same
// id still compile here but not in RecordName below, whose switch would then get two equal case
// labels.
#define XLS_RECORD_ENUM(name, id, text) name = (id),
    // This is the single expansion point for the enum. Adding one line to XLS_RECORD_TYPES adds
    // both the enumerator and its case in RecordName, so the two cannot drift apart. Every value
    // is written out, so reordering the list changes no id, only the order in which the
    // enumerators are declared.
    XLS_RECORD_TYPES(XLS_RECORD_ENUM)
#undef XLS_RECORD_ENUM
};

// The printed name of a record id ("LABELSST"), or the empty text for an id not in the list.
[[nodiscard]] constexpr std::string_view RecordName(std::uint16_t id) noexcept {
    // The ids run from 0x0006 to 0x0809 with gaps, and the switch maps them without a table sized
    // to the largest id. Being constexpr, a call with a constant id can be evaluated at compile
    // time: RecordName(0x0809) gives "BOF". An id the list lacks, such as 0x0001, falls to the
    // default.
    switch (id) {
// Turns each entry into "case name: return text;". The label uses the enumerator, so its value
// comes from the enum above and the id argument goes unused here. The returned view points at a
// string literal, which has static storage, so callers may keep it for the whole run.
#define XLS_RECORD_NAME(name, id, text)                                                            \
    case name:                                                                                     \
        return text;
        // Every listed id gets its case here. Every printed name in the list is non-empty, so an
        // empty result can only mean the id is not in the list.
        XLS_RECORD_TYPES(XLS_RECORD_NAME)
#undef XLS_RECORD_NAME
    default:
        // Any id outside the list lands here, including one read from a damaged file; callers tell
        // it apart from a known record by testing empty().
        return {};
    }
}

// BOF substream kinds (16-bit value at offset 2 of a BOF record).
enum TXLSSubstreamKind : std::uint16_t {
    // The enum has a fixed 16-bit underlying type, so it can hold any value read from the BOF
    // field, listed or not. A switch over a kind therefore needs a default branch for values such
    // as 0x0007.
    bkGlobals = 0x0005,
    bkVBModule = 0x0006,
    // 0x0005 and 0x0006 share the bit 0x0004, so these kinds are distinct whole values rather than
    // bit flags and are compared whole, not masked.
    bkWorksheet = 0x0010,
    bkChart = 0x0020,
    bkMacroSheet = 0x0040,
    // bkWorkspace is the only kind with a bit in the high byte; the other five fit in the low byte
    // of the 16-bit field.
    bkWorkspace = 0x0100,
};

// BIFF versions of a globals BOF that the reader accepts.
inline constexpr std::uint16_t XLSBiff5 = 0x0500; // BIFF5 and BIFF7
// Because BIFF5 and BIFF7 share 0x0500, a comparison against XLSBiff5 cannot tell those two apart.
// inline constexpr gives each constant one definition shared by every file that includes this
// header, usable in constant expressions such as case labels.
inline constexpr std::uint16_t XLSBiff8 = 0x0600;

} // namespace xls
