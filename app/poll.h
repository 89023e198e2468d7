// PollWorkbook: the message workbook into the message table.
#pragma once

#include "app/conversions.h"
#include "app/messagetable.h"

#include "xls/model/workbook.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace lumatick {

// A poll that stops before it reads the sheets.
class EGeneralError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Layout of a message sheet, column A only: A1 a number that must convert to an integer (and is
// dropped), A2 the message count, A3 the display seconds, A4 onwards the messages.
//
// Shows "Polling workbook..." and pumps once, opens the file afresh, reads every worksheet into
// rows 1..n of the table and shows "Poll Complete."; a failure ends the poll at once with
// "Error: " + its message. Rows read before a failure keep their fresh data and later rows keep
// what earlier polls left, so SheetCount stays n after a failure inside a sheet. Message counts
// above 99 are cut to 99, the table's room. CurrentSheet and DisplayCountdown restart at 0 in
// every case. Never throws.
void PollMessages(const std::string& fileName, const TLocaleInfo& locale, TMessageTable& table,
                  TScheduleState& state, TStatusSink& status);

// The same poll with the opening step given: openBook makes the workbook that the poll reads
// (PollMessages creates one and opens the file in it).
using TOpenBook = std::function<xls::TXLSRef<xls::TXLSWorkbook>()>;
void PollMessagesFrom(const TOpenBook& openBook, const TLocaleInfo& locale, TMessageTable& table,
                      TScheduleState& state, TStatusSink& status);

} // namespace lumatick
