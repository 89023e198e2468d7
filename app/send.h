// SendSheet: one sheet of the message table onto the sign, over one fresh connection.
#pragma once

#include "app/messagetable.h"
#include "app/tcpclient.h"

#include <string_view>

namespace lumatick {

// Shows "Sending Data..." and pumps once; connects to the address typed in the address field
// (trimmed of characters 0x20 and below), writes one frame per message of the sheet, disconnects,
// and shows "Sending Data Complete.". Any failure shows "Error sending data. Check IP."; the
// connection is then closed so that the next send starts clean. Never throws.
void SendMessages(int sheet, const TMessageTable& table, std::string_view addressText,
                  TTCPClient& client, TStatusSink& status);

// The address field's text without leading and trailing characters of code 0x20 or below.
std::string_view TrimAddress(std::string_view text);

} // namespace lumatick
