// Whether the workbook library computes formula cells yet: the sample workbook's A4 of its
// "Formulas" sheet is =B1*B2 (42). Tests of formula messages skip, saying so, while it does not.
#pragma once

#include "xls/model/workbook.h"

#include <filesystem>

namespace lumatick::test {

inline std::filesystem::path DemoWorkbook() {
    return std::filesystem::path(LUMATICK_SOURCE_DIR) / "app" / "demo" / "messages-demo.xls";
}

inline bool LibraryEvaluatesFormulas() {
    const xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    (void)book->Open(DemoWorkbook().string());
    xls::IXLSWorksheet* sheet = book->Sheets()->SheetAt(4);
    if (sheet == nullptr) {
        return false;
    }
    const xls::TXLSRef<xls::IXLSRange> cell = sheet->Cells()->Item(4, 1);
    return cell && !cell->Value().IsNull();
}

} // namespace lumatick::test
