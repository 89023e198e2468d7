// xlsdump --formulas: a formula cell's text through the library's formula printer.
#include "tools/xlsdump/formula_text.h"

#include "xls/base/codepage.h"
#include "xls/base/xlsresult.h"
#include "xls/formula/formula_print.h"

namespace xlsdump {

std::string FormulaTextField(xls::TXLSWorkbook& book, const xls::TXLSCompiledFormula& formula,
                             int row, int col) {
    xls::TXLSFormulaPlace place;
    place.Row = row;
    place.Col = col;
    // Before BIFF8 a sheet has 16384 rows; relative offsets wrap around that.
    place.RowCount = book.FileFormat() == 2 ? 65536 : 16384;
    place.ExternSheets = book.ExternSheet();
    std::u16string text;
    if (xls::FormulaToText(formula, place, text) != xls::xrOk) {
        return {};
    }
    for (char16_t& ch : text) {
        if (ch == u'\t' || ch == u'\n' || ch == u'\r') {
            ch = u' ';
        }
    }
    return "\t=" + xls::WideToUtf8(text);
}

} // namespace xlsdump
