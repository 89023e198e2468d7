// The HTML export of a workbook: one HTML5 document with a table per sheet, as a spreadsheet would
// show it (displayed texts, merged areas, column widths and row heights, fonts, fills, alignment,
// borders, links and notes; hidden rows and columns left out).
//
// The document is self-contained: one <style> holds a class per cell format the cells use, the
// default cell format styles every cell without a class, and each sheet's table covers only the
// sheet's used area.
#pragma once

#include <string>

namespace xls {

class TXLSWorkbook;

// Writes the workbook's HTML document to `path`. The document is written beside it under a
// temporary name and renamed over `path` when complete, so a reader of `path` never meets half a
// document. xrOk, or xrFailed when the file cannot be written (the temporary file is removed and
// `path` left as it was).
[[nodiscard]] int ExportHtml(TXLSWorkbook& book, const std::string& path);

// The same document as UTF-8 text.
[[nodiscard]] std::string WorkbookHtml(TXLSWorkbook& book);

// Reads the workbook file `in` and exports it to `out`: xrOk, or the result code of the read (a
// file that is no workbook: xrNotCompound, xrNoBiffStream, xrFailed) or of the export, with a
// one-line reason in `error`. A workbook whose record stream ends early (xrStreamEnded) is
// exported as far as it was read, and `error` says so. For command-line tools, which exit with
// 0 only for xrOk.
[[nodiscard]] int ConvertToHtml(const std::string& in, const std::string& out, std::string& error);

} // namespace xls
