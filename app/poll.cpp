// PollWorkbook.
#include "app/poll.h"

#include "xls/model/workbook.h"

#include <algorithm>

namespace lumatick {
namespace {

constexpr const char* kBadSheetCount = "Could not open file or invalid # of sheets.";

void ReadWorkbook(const TOpenBook& openBook, const TLocaleInfo& locale, TMessageTable& table,
                  TScheduleState& state) {
    // The workbook lives only for this poll; the references below are dropped in reverse order,
    // every range before the workbook.
    const xls::TXLSRef<xls::TXLSWorkbook> book = openBook();
    if (!book) {
        throw EGeneralError(kBadSheetCount);
    }
    const xls::TXLSRef<xls::IXLSWorkSheets> sheets = book->Sheets();
    const int n = sheets ? sheets->Count() : 0;
    if (n < 1 || n > MaxSheets) {
        throw EGeneralError(kBadSheetCount);
    }
    state.SheetCount = n;

    for (int s = 1; s <= n; ++s) {
        xls::IXLSWorksheet* sheet = sheets->SheetAt(s);
        if (sheet == nullptr) {
            throw EGeneralError(kBadSheetCount);
        }
        const xls::TXLSRef<xls::IXLSRange> cells = sheet->Cells();
        auto cellValue = [&cells](int row) {
            const xls::TXLSRef<xls::IXLSRange> item = cells->Item(row, 1);
            return item ? item->Value() : xls::TXLSValue::Null();
        };
        const auto row = static_cast<std::size_t>(s);

        (void)ValueToInteger(cellValue(1), locale); // unused, but it must convert
        table.MessageCount[row] = std::min(ValueToInteger(cellValue(2), locale), MaxMessages);
        table.DisplaySeconds[row] = ValueToInteger(cellValue(3), locale);
        for (int m = 1; m <= table.MessageCount[row]; ++m) {
            std::string& text = table.MessageText[row][static_cast<std::size_t>(m)];
            text.clear();
            // A message that cannot be read or converted stays empty; the poll goes on.
            try {
                text = ValueToMessageText(cellValue(m + 3), locale);
            } catch (const std::exception&) {
                text.clear();
            }
        }
    }
}

} // namespace

void PollMessages(const std::string& fileName, const TLocaleInfo& locale, TMessageTable& table,
                  TScheduleState& state, TStatusSink& status) {
    PollMessagesFrom(
        [&fileName] {
            xls::TXLSRef<xls::TXLSWorkbook> book = xls::TXLSWorkbook::Create();
            // A file that fails to open leaves a workbook without sheets, which the sheet count
            // check reports; the result code itself is not needed.
            (void)book->Open(fileName);
            return book;
        },
        locale, table, state, status);
}

void PollMessagesFrom(const TOpenBook& openBook, const TLocaleInfo& locale, TMessageTable& table,
                      TScheduleState& state, TStatusSink& status) {
    status.ShowStatus(TStatusPanel::spActivity, "Polling workbook...");
    status.PumpMessages();
    state.SheetCount = 0;
    std::string outcome = "Poll Complete.";
    try {
        ReadWorkbook(openBook, locale, table, state);
    } catch (const std::exception& e) {
        outcome = std::string("Error: ") + e.what();
    } catch (...) {
        outcome = "Error: unknown failure";
    }
    state.CurrentSheet = 0;
    state.DisplayCountdown = 0;
    status.ShowStatus(TStatusPanel::spActivity, outcome);
}

} // namespace lumatick
