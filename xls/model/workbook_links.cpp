// Where the workbook meets the other subsystems: the reader behind Open, the external sheet table,
// the formula calculator and the formula-text compiler.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/read/xlsExtern.h"
#include "xls/read/xlsread.h"

namespace xls {

// The workbook's cells as the calculator reads them (workbook_eval.cpp).
std::unique_ptr<IXLSCellSource> MakeWorkbookCellSource(TXLSWorkbook& book);

void TXLSWorkbook::CreateExternSheet() {
    FExternSheet = std::make_unique<TXLSExternSheet>(&FDirectory);
    // A calculator made earlier keeps working, with the new table.
    if (FCalculator != nullptr) {
        FCalculator->SetExternSheets(FExternSheet.get());
    }
}

TXLSCalculator* TXLSWorkbook::EnsureCalculator() {
    if (FCalculator == nullptr) {
        FCalculator = std::make_unique<TXLSCalculator>(
            FExternSheet.get(),
            [this](std::int32_t sheetIndex, std::int32_t row, std::int32_t col, TXLSValue& value) {
                return FetchCellValue(sheetIndex, row, col, value);
            },
            FFileFormat == 1 ? 1 : 2);
        FCalculator->SetCellSource(MakeWorkbookCellSource(*this));
    }
    return FCalculator.get();
}

int TXLSWorkbook::EvaluateFormula(int sheetIndex, TXLSCompiledFormula& formula, TXLSValue& value) {
    const int code = EnsureCalculator()->Evaluate(sheetIndex, formula, FGeneration, value);
    if (code != evOk) {
        value = TXLSValue(); // failed formulas read as Null
    }
    return code;
}

int TXLSWorkbook::TryEvaluateFormula(int sheetIndex, TXLSCompiledFormula& formula, TXLSValue& value,
                                     TXLSMathFault& fault) {
    const int code =
        EnsureCalculator()->TryEvaluate(sheetIndex, formula, FGeneration, value, fault);
    if (code != evOk) {
        value = TXLSValue();
    }
    return code;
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
    int format = FFileFormat;
    const int r = ReadWorkbookFile(*this, fileName, format);
    if (r == xrOk) {
        SetFileInfo(fileName, format);
        // The calculator may have been made by this file's first FORMULA record, while the format
        // was not yet known, or by an earlier file: it is told the format the read found.
        if (FCalculator != nullptr) {
            FCalculator->SetFileFormat(format == 1 ? 1 : 2);
        }
    }
    return r;
}

} // namespace xls
