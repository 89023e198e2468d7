// The library's result codes. Every operation on the reading road answers one of these instead of
// raising; formula evaluation adds its own codes (7, 15, -100, -101, -102) beside them.
#pragma once

namespace xls {

inline constexpr int xrOk = 1;            // success
inline constexpr int xrStreamEnded = 100; // the record stream ended inside a substream
inline constexpr int xrFailed = -1;       // truncated record, unusable BIFF version, bad FONT, ...
inline constexpr int xrNotCompound = -2;  // the file cannot be opened as a compound file
inline constexpr int xrNoBiffStream = -3; // the compound file has no workbook stream
// Saving.
inline constexpr int xrFormatNotSupported = -4; // a save format this library does not write
inline constexpr int xrWriteFailed = -5;        // the file could not be written (none was left)

// Evaluation results (formula evaluation).
inline constexpr int evOk = 1;
inline constexpr int evDivZero = 7;        // a division or remainder failed
inline constexpr int evValue = 15;         // a conversion failed or a wrong argument count
inline constexpr int evNoCell = -1;        // a referenced sheet, row or column does not exist
inline constexpr int evUnsupported = -100; // a function that is not computed
inline constexpr int evCircular = -101;    // the formula is already being evaluated
inline constexpr int evBadItem = -102;     // a missing syntax item or an unknown node kind
// An arithmetic fault, answered only by the non-raising evaluation entries (TryEvaluate); every
// other entry raises the fault as an exception instead.
inline constexpr int evMathFault = -103;

// Sheet limits, 0-based inside the model and in records.
inline constexpr int XLSMaxRow = 65535;
inline constexpr int XLSMaxCol = 255;

} // namespace xls
