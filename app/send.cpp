// SendSheet.
#include "app/send.h"

#include "app/frames.h"

#include <algorithm>

namespace lumatick {

std::string_view TrimAddress(std::string_view text) {
    // Spaces, tabs, line breaks and every other control character count as blank. The unsigned
    // cast keeps bytes above 0x7F from counting as blank.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void SendMessages(int sheet, const TMessageTable& table, std::string_view addressText,
                  TTCPClient& client, TStatusSink& status) {
    status.ShowStatus(TStatusPanel::spActivity, "Sending Data...");
    status.PumpMessages();
    try {
        // Checked before the table is indexed. An out-of-range sheet takes the same error path as
        // a network failure.
        if (sheet < 1 || sheet > MaxSheets) {
            throw ETCPError("no such sheet");
        }
        TSignAddress address;
        if (!ParseSignAddress(TrimAddress(addressText), address)) {
            throw ETCPError("no usable address");
        }
        client.Host = address.Host;
        client.Port = address.Port;
        // Every send opens a fresh connection, so nothing carries over between sheets.
        client.Connect();
        const auto row = static_cast<std::size_t>(sheet);
        // The poll never stores more than 99; the bound keeps the read inside the table anyway.
        const int count = std::min(table.MessageCount[row], MaxMessages);
        // Message numbers start at 1, matching the table's unused slot 0. A count of 0 or below
        // sends no frames but still connects and disconnects.
        for (int m = 1; m <= count; ++m) {
            client.Write(BuildFrame(m, table.MessageText[row][static_cast<std::size_t>(m)]));
        }
        client.Disconnect();
        status.ShowStatus(TStatusPanel::spActivity, "Sending Data Complete.");
    } catch (const std::exception&) {
        // Runs on every failure, including those before Connect, and the send still returns
        // normally.
        client.Abort();
        status.ShowStatus(TStatusPanel::spActivity, "Error sending data. Check IP.");
    }
}

} // namespace lumatick
