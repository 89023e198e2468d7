// xlsdump --formulas: the text field written after a formula cell's line.
#pragma once

#include "xls/formula/formula.h"
#include "xls/model/workbook.h"

#include <string>

namespace xlsdump {

// "\t=" and the formula's text in UTF-8, as a spreadsheet's edit line shows it for the cell at
// the 0-based (row, col); empty when the formula has no text. Tabs and line breaks inside text
// constants are written as spaces, so the field never breaks the line's layout.
std::string FormulaTextField(xls::TXLSWorkbook& book, const xls::TXLSCompiledFormula& formula,
                             int row, int col);

} // namespace xlsdump
