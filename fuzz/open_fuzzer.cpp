// Fuzz target: the whole road of a poll. The bytes are opened as a workbook file from memory
// (compound file, BIFF stream, every record handler, formula compilation), then every sheet and
// cell is read as the poll and xlsdump read them, formulas evaluated on demand.
#include "fuzz/support/walk.h"
#include "xls/base/xlsresult.h"
#include "xls/model/workbook.h"
#include "xls/read/xlsread.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
    int fileFormat = 0;
    const int result =
        xls::ReadWorkbookMemory(*book, std::span<const std::uint8_t>(data, size), fileFormat);
    switch (result) {
    case xls::xrOk:
    case xls::xrStreamEnded:
    case xls::xrFailed:
    case xls::xrNotCompound:
    case xls::xrNoBiffStream:
        break;
    default:
        std::abort(); // Open answers one of the library's result codes, nothing else
    }
    (void)lumatick::fuzz::ReadWholeWorkbook(*book);
    return 0;
}
