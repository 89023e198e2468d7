// The workbook: its tables, palette, recalculation generation and the reset before reading.
#include "xls/model/workbook.h"

#include "xls/formula/formula.h"
#include "xls/model/stringtable.h"
#include "xls/model/vxlsxf.h"

namespace xls {

TXLSRef<TXLSWorkbook> TXLSWorkbook::Create() {
    return MakeCounted<TXLSWorkbook>();
}

TXLSWorkbook::TXLSWorkbook() : IXLSBook(true) {
    xfList_ = std::make_unique<TXLSXFList>();
    xfList_->LoadDefaults();
    strings_ = std::make_unique<TXLSStringTable>();
    CreateExternSheet();
    sheets_ = std::make_unique<TXLSWorkSheets>(*this);
}

TXLSWorkbook::~TXLSWorkbook() {
    (void)Close();
    destroying_ = true;
    // The sheets go first: their cells release their texts into the string table and their
    // formats from the format list, and formulas may refer to the calculator's tables.
    sheets_.reset();
    calculator_.reset();
    externSheet_.reset();
    vbaStorage_.reset();
    strings_.reset();
    xfList_.reset();
}

std::uint32_t TXLSWorkbook::PaletteColor(int index) {
    return palette_.Entry(index);
}

// Entries 8 to 63 are the workbook's own colours 1 to 56; the first eight are fixed.
void TXLSWorkbook::SetPaletteColor(int index, std::uint32_t rgb) {
    palette_.SetColor(index - 7, rgb);
}

void TXLSWorkbook::ResetPalette() {
    palette_.Reset();
}

TXLSRef<IXLSWorkSheets> TXLSWorkbook::Sheets() {
    return TXLSRef<IXLSWorkSheets>(sheets_.get());
}

void TXLSWorkbook::ResetForReading() {
    protection_ = TXLSProtection{};
    xfList_->ResetFormats();
    CreateExternSheet();
    // The old sheets release their texts into the old table before it goes.
    sheets_ = std::make_unique<TXLSWorkSheets>(*this);
    strings_ = std::make_unique<TXLSStringTable>();
    vbaStorage_.reset();
}

std::u16string TXLSWorkbook::SheetNameOfPosition(int position) {
    const IXLSWorksheet* sheet = sheets_->SheetAt(position);
    return sheet != nullptr ? sheet->Name() : std::u16string();
}

} // namespace xls
