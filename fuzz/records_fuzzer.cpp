// Fuzz target: the record reader fed a bare BIFF stream (no compound file around it), so that
// mutations reach the record handlers at once; then the workbook is read whole, as after a poll.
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
        xls::ReadWorkbookStream(*book, std::span<const std::uint8_t>(data, size), fileFormat);
    if (result != xls::xrOk && result != xls::xrStreamEnded && result != xls::xrFailed) {
        std::abort(); // a bare stream can only end well, end inside a substream, or fail
    }
    (void)lumatick::fuzz::ReadWholeWorkbook(*book);
    return 0;
}
