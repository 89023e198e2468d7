// The workbook: its tables, recalculation generation and the reset before reading.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

namespace xls {

TXLSRef<TXLSWorkbook> TXLSWorkbook::Create() {
    return MakeCounted<TXLSWorkbook>();
}

TXLSWorkbook::TXLSWorkbook() : IXLSBook(true) {
    FXFList = std::make_unique<TXLSXFList>();
    FXFList->LoadDefaults();
    FStrings = std::make_unique<TXLSStringTable>();
    CreateExternSheet();
    FSheets = std::make_unique<TXLSWorkSheets>(*this);
}

TXLSWorkbook::~TXLSWorkbook() {
    (void)Close();
    FDestroying = true;
    // The sheets go first: their cells release their texts into the string table and their
    // formats from the format list, and formulas may refer to the calculator's tables.
    FSheets.reset();
    FCalculator.reset();
    FExternSheet.reset();
    FVBAStorage.reset();
    FStrings.reset();
    FXFList.reset();
}

TXLSRef<IXLSWorkSheets> TXLSWorkbook::Sheets() {
    return TXLSRef<IXLSWorkSheets>(FSheets.get());
}

void TXLSWorkbook::ResetForReading() {
    FProtection = TXLSProtection{};
    FXFList->ResetFormats();
    CreateExternSheet();
    // The old sheets release their texts into the old table before it goes.
    FSheets = std::make_unique<TXLSWorkSheets>(*this);
    FStrings = std::make_unique<TXLSStringTable>();
    FVBAStorage.reset();
}

std::u16string TXLSWorkbook::SheetNameOfPosition(int position) {
    const IXLSWorksheet* sheet = FSheets->SheetAt(position);
    return sheet != nullptr ? sheet->Name() : std::u16string();
}

} // namespace xls
