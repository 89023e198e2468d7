// Formula text: a compiled formula written back the way a spreadsheet shows it in its edit line
// (without the leading "="): SUM(A1:B3)*2, 'My sheet'!$A$1:B2, Sheet1:Sheet3!A1, "say ""hi""".
#pragma once

#include <cstdint>
#include <string>

namespace xls {

class TXLSCompiledFormula;
class TXLSExternSheet;
class TXLSSyntaxItem;

// Where a formula stands, for the parts of its text that depend on it.
struct TXLSFormulaPlace {
    // The cell holding the formula (0-based). Relative-offset reference tokens (the ones shared
    // formulas use) name cells counted from it.
    std::int32_t Row = 0;
    std::int32_t Col = 0;
    // The sheet's size in the file's version (16384 rows before BIFF8). Offsets wrap around it,
    // as they do when the file's program reads them, and a reference spanning it whole is shown
    // as whole rows or columns (A:B, 3:5).
    std::int32_t RowCount = 65536;
    std::int32_t ColCount = 256;
    // Names the sheets of 3-D references; without it (or when a reference no longer resolves)
    // the sheet part is shown as #REF!.
    const TXLSExternSheet* ExternSheets = nullptr;
};

// The text of a formula: operators and operands in the order the tree holds them (only the
// tree's parenthesis nodes print parentheses, so the precedence the file stored is kept), numbers
// in the general format with "." as the separator, texts quoted with embedded quotes doubled,
// functions by their table name. Sheet names are quoted when they would not read back as a name.
// The tree is walked with a stack of its own, so a deeply nested formula costs heap, not
// machine stack. xrOk, or xrFailed (text empty) for an empty formula or a node kind the library
// does not make.
[[nodiscard]] int FormulaToText(const TXLSCompiledFormula& formula, const TXLSFormulaPlace& place,
                                std::u16string& text);
[[nodiscard]] int FormulaToText(const TXLSSyntaxItem* root, const TXLSFormulaPlace& place,
                                std::u16string& text);

// Pieces of the text, also used on their own.
// A 0-based column as letters: 0 -> "A", 25 -> "Z", 26 -> "AA", 255 -> "IV".
std::u16string ColumnLetters(std::int32_t col);
// A sheet name as a reference writes it: bare when it reads back as a name, else in single
// quotes with embedded quotes doubled.
std::u16string QuotedSheetName(std::u16string_view name);
// Whether a sheet name has to be quoted in a reference: empty; a character other than a letter,
// a digit, "_" or "."; a leading digit; or the shape of a cell reference (A1, IV65536, R1C1,
// R, C) that a reader would take for one.
bool SheetNameNeedsQuotes(std::u16string_view name);

} // namespace xls
