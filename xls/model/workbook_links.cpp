// Where the workbook meets the other subsystems: the reader behind Open, the external sheet table,
// the formula calculator and the formula-text compiler.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/read/xlsExtern.h"
#include "xls/read/xlsread.h"

namespace xls {

void TXLSWorkbook::CreateExternSheet() {
    externSheet_ = std::make_unique<TXLSExternSheet>(&directory_);
    // A calculator made earlier keeps working, with the new table.
    if (calculator_ != nullptr) {
        calculator_->SetExternSheets(externSheet_.get());
    }
}

TXLSCalculator* TXLSWorkbook::EnsureCalculator() {
    if (calculator_ == nullptr) {
        calculator_ = std::make_unique<TXLSCalculator>(
            externSheet_.get(),
            [this](std::int32_t sheetIndex, std::int32_t row, std::int32_t col, TXLSValue& value) {
                return FetchCellValue(sheetIndex, row, col, value);
            },
            fileFormat_ == 1 ? 1 : 2);
    }
    return calculator_.get();
}

int TXLSWorkbook::EvaluateFormula(int sheetIndex, TXLSCompiledFormula& formula, TXLSValue& value) {
    (void)sheetIndex;
    (void)formula;
    (void)EnsureCalculator();
    // The evaluator is not part of the library yet: every formula reads as unsupported (Null).
    value = TXLSValue();
    return evUnsupported;
}

TXLSFormulaPtr TXLSWorkbook::CompileFormulaText(IXLSWorksheet& sheet, std::string_view text) {
    // There is no formula-text compiler: every text is refused, so "=..." stays a text cell.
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
