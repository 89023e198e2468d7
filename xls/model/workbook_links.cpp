// Where the workbook meets the other subsystems: the reader behind Open, the external sheet table,
// the formula calculator and the formula-text compiler. Each is bound here and nowhere else in the
// model, so the model builds and answers soundly while those subsystems are still missing.
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

namespace xls {

// Nothing can make a compiled formula without the formula code, so until that code joins the
// library there is never one to free.
void TXLSFormulaDeleter::operator()(TXLSCompiledFormula* formula) const {
    (void)formula;
}

void TXLSWorkbook::CreateExternSheet() {
    externSheet_.reset();
}

TXLSCalculator* TXLSWorkbook::EnsureCalculator() {
    return calculator_.get();
}

int TXLSWorkbook::EvaluateFormula(int sheetIndex, TXLSCompiledFormula& formula, TXLSValue& value) {
    (void)sheetIndex;
    (void)formula;
    (void)EnsureCalculator();
    value = TXLSValue();
    return evUnsupported;
}

TXLSFormulaPtr TXLSWorkbook::CompileFormulaText(IXLSWorksheet& sheet, std::string_view text) {
    // No formula-text compiler: every text is refused, so "=..." stays a text cell.
    (void)sheet;
    (void)text;
    return nullptr;
}

int TXLSWorkbook::Open(const std::string& fileName) {
    // The reader resets the workbook once the file proved to hold a BIFF stream, and keeps the
    // macro-project storage on success. The name is kept as the native path it came as.
    int format = fileFormat_;
    const int r = ReadWorkbookFile(*this, fileName, format);
    if (r == xrOk) {
        SetFileInfo(fileName, format);
    }
    return r;
}

} // namespace xls
