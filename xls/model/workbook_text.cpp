// A formula text evaluated on the active sheet: compiled by the formula-text compiler against the
// workbook's function table and sheets, then evaluated by the same calculator as formula cells.
#include "xls/model/workbook.h"

#include <memory>

#include "xls/formula/formula.h"
#include "xls/formula/formula_compile.h"
#include "xls/formula/xlsvalueops.h"

namespace xls {

int TXLSWorkbook::EvaluateText(const std::u16string& text, TXLSValue& value,
                               TXLSFormulaTextError* error, TXLSMathFault* fault) {
    value = TXLSValue();
    IXLSWorksheet* sheet = FSheets->ActiveSheet();
    if (sheet == nullptr) {
        return evNoCell;
    }
    TXLSCalculator* calc = EnsureCalculator();
    TXLSFormulaTextContext context;
    context.Functions = &calc->FunctionTable();
    context.ExternSheets = FExternSheet.get();
    context.RowCount = FFileFormat == 1 ? 16384 : XLSMaxRow + 1;
    context.ColCount = XLSMaxCol + 1;
    std::unique_ptr<TXLSCompiledFormula> formula;
    TXLSFormulaTextError ignored;
    if (xls::CompileFormulaText(text, context, formula, error != nullptr ? *error : ignored) !=
        xrOk) {
        return evBadItem;
    }
    TXLSMathFault raised{};
    const int code = TryEvaluateFormula(sheet->Position(), *formula, value, raised);
    if (code == evMathFault && fault != nullptr) {
        *fault = raised;
    }
    return code;
}

} // namespace xls
