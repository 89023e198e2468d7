// Frames and SendSheet against a loopback listener.
#include "app/frames.h"
#include "app/send.h"
#include "tests/app/loopback.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumatick {
namespace {

using test::TLoopbackListener;
using test::TRecordingStatus;

// Casts each int to char so that byte values up to 0xFF can be listed as numbers instead of
// escapes.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

// Loopback address with the listener's port, in the host:port form that ParseSignAddress accepts.
std::string Address(const TLoopbackListener& listener) {
    return "127.0.0.1:" + std::to_string(listener.Port());
}

// Each frame is 0x04 0x07, the number padded to at least three digits (1000 keeps all four), a
// line feed, "01", the text and 0x12. Empty text becomes one space. Text bytes, even 0x12, line
// feeds and bytes from 0x80 up, are copied unchanged.
TEST(Frames, ByteForByte) {
    struct Case {
        int number;
        std::string text;
        std::string bytes;
    } const cases[] = {
        {2, "HELLO",
         Bytes(
             {0x04, 0x07, 0x30, 0x30, 0x32, 0x0A, 0x30, 0x31, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x12})},
        {3, "", Bytes({0x04, 0x07, 0x30, 0x30, 0x33, 0x0A, 0x30, 0x31, 0x20, 0x12})},
        {99, "a\x12z\n",
         std::string("\x04\x07"
                     "099\n01a\x12z\n\x12")},
        {1000, "X",
         std::string("\x04\x07"
                     "1000\n01X\x12")},
        {45, "\xE9\x80",
         std::string("\x04\x07"
                     "045\n01\xE9\x80\x12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(BuildFrame(c.number, c.text), c.bytes);
    }
}

// Without a port the result is 23. IPv6 needs brackets to carry a port, and a bare IPv6 address is
// taken whole as the host. Port 0, 65536, an empty or non-numeric port, an empty host, an unclosed
// bracket and text after the bracket all fail.
TEST(SignAddress, HostAndPortForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } const cases[] = {
        {"192.168.1.100", true, "192.168.1.100", 23},
        {"sign.local", true, "sign.local", 23},
        {"127.0.0.1:2323", true, "127.0.0.1", 2323},
        {"[::1]:2323", true, "::1", 2323},
        {"[fe80::1]", true, "fe80::1", 23},
        {"fe80::1", true, "fe80::1", 23},
        {"host:0", false, "", 23},
        {"host:65536", false, "", 23},
        {"host:", false, "", 23},
        {"host:x1", false, "", 23},
        {":23", false, "", 23},
        {"", false, "", 23},
        {"[::1", false, "", 23},
        {"[::1]x", false, "", 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TSignAddress address;
        // ASSERT stops at the first case whose success flag differs, since the host and port are
        // only compared for successful parses.
        ASSERT_EQ(ParseSignAddress(c.text, address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address.Host, c.host);
            EXPECT_EQ(address.Port, c.port);
        }
    }
}

class SendTest : public ::testing::Test {
protected:
    // Every test needs the listener bound before it sends; the client is reused across sends
    // within one test.
    void SetUp() override { ASSERT_TRUE(listener.Ok()); }
    TLoopbackListener listener;
    TMessageTable table;
    TTCPClient client;
    TRecordingStatus status;
};

// Only the first three texts are sent because the count is 3. The tabs, spaces and CRLF around the
// address are ignored. Each message gets its own frame on one connection, and the client ends
// disconnected.
TEST_F(SendTest, WritesOneFramePerMessageOverOneConnection) {
    table.MessageCount[2] = 3;
    table.MessageText[2][1] = "HELLO";
    table.MessageText[2][2] = "";
    table.MessageText[2][3] = "a\x12"
                              "b\nc";
    table.MessageText[2][4] = "beyond the count";
    SendMessages(2, table, " \t" + Address(listener) + "\t \r\n", client, status);
    // The third frame is written out by hand because its text holds 0x12 and a line feed.
    EXPECT_EQ(listener.NextConnectionBytes(), BuildFrame(1, "HELLO") + BuildFrame(2, " ") +
                                                  std::string("\x04\x07"
                                                              "003\n01a\x12"
                                                              "b\nc\x12"));
    // The first status text is set before the single message pump, and the final one after it.
    EXPECT_EQ(status.TextsBeforeFirstPump, 1);
    EXPECT_EQ(status.Pumps, 1);
    ASSERT_EQ(status.Texts.size(), 2u);
    EXPECT_EQ(status.Texts[0], (std::pair<int, std::string>{1, "Sending Data..."}));
    EXPECT_EQ(status.Texts[1], (std::pair<int, std::string>{1, "Sending Data Complete."}));
    EXPECT_FALSE(client.Connected());
}

// A count of 0 or a negative count still connects and reports completion with nothing written.
// Sending sheet 3 twice gives frame number 1 both times, so numbering starts over at every send.
TEST_F(SendTest, EmptySheetStillConnectsAndNumbersRestartEverySend) {
    table.MessageCount[1] = 0;
    table.MessageCount[2] = -4;
    table.MessageCount[3] = 1;
    table.MessageText[3][1] = "X";
    for (int sheet : {1, 2, 3, 3}) {
        SCOPED_TRACE(sheet);
        SendMessages(sheet, table, Address(listener), client, status);
        EXPECT_EQ(status.Last(), "Sending Data Complete.");
        // An empty string means a connection was accepted and closed without data.
        EXPECT_EQ(listener.NextConnectionBytes(), sheet == 3 ? BuildFrame(1, "X") : "");
    }
}

// A count of 5000 is capped at MaxMessages. The last frame is number 99, and no frame header with
// number 100 appears.
TEST_F(SendTest, NeverReadsBeyondNinetyNineMessages) {
    table.MessageCount[1] = 5000;
    for (int m = 1; m <= MaxMessages; ++m) {
        table.MessageText[1][static_cast<std::size_t>(m)] = std::to_string(m);
    }
    SendMessages(1, table, Address(listener), client, status);
    const std::string bytes = listener.NextConnectionBytes();
    EXPECT_EQ(bytes.substr(bytes.size() - BuildFrame(99, "99").size()), BuildFrame(99, "99"));
    EXPECT_EQ(bytes.find("\x04\x07"
                         "100"),
              std::string::npos);
}

TEST_F(SendTest, DottedAddressIsDecimalNotOctal) {
    // 127.0.0.010 is 127.0.0.10 read as decimal; octal would make it 127.0.0.8.
    TLoopbackListener ten("127.0.0.10");
    ASSERT_TRUE(ten.Ok());
    table.MessageCount[1] = 1;
    table.MessageText[1][1] = "T";
    SendMessages(1, table, "127.0.0.010:" + std::to_string(ten.Port()), client, status);
    EXPECT_EQ(status.Last(), "Sending Data Complete.");
    EXPECT_EQ(ten.NextConnectionBytes(), BuildFrame(1, "T"));
}

// Each of these gives "Sending Data..." and then the error text on panel 1, and leaves the client
// disconnected. The last address has five parts even though its port is the live listener's.
TEST_F(SendTest, UnusableAddressesReportCheckIp) {
    int closedPort = 0;
    {
        TLoopbackListener gone;
        closedPort = gone.Port();
    }
    const std::string addresses[] = {
        "",
        "   \t ",
        "127.0.0.1:" + std::to_string(closedPort), // refused
        "127.0.0.1:99999",
        "300.1.2.3",
        "1.2.3",
        "127.0.0.1.5:" + std::to_string(listener.Port()),
    };
    table.MessageCount[1] = 1;
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        status.Texts.clear();
        SendMessages(1, table, address, client, status);
        ASSERT_EQ(status.Texts.size(), 2u);
        EXPECT_EQ(status.Texts[0].second, "Sending Data...");
        EXPECT_EQ(status.Texts[1],
                  (std::pair<int, std::string>{1, "Error sending data. Check IP."}));
        EXPECT_FALSE(client.Connected());
    }
    // Accept(0) finding no connection shows that none of the bad addresses reached the fixture's
    // listener.
    EXPECT_EQ(listener.Accept(0), -1);
}

TEST_F(SendTest, PeerThatResetsEndsTheSendWithoutSigpipeAndClosesTheConnection) {
    // Far more than the socket buffers hold, so the writes are still going on when the peer
    // resets the connection.
    table.MessageCount[1] = MaxMessages;
    for (int m = 1; m <= MaxMessages; ++m) {
        table.MessageText[1][static_cast<std::size_t>(m)] = std::string(200000, 'x');
    }
    std::thread peer([this] {
        const int fd = listener.Accept();
        if (fd >= 0) {
            // Linger on with zero seconds makes close abort the connection with a reset instead of
            // an orderly close.
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        }
    });
    // If a write to the reset socket raised SIGPIPE the test process would die here; instead the
    // send must end with the error status.
    SendMessages(1, table, Address(listener), client, status);
    peer.join();
    EXPECT_EQ(status.Last(), "Error sending data. Check IP.");
    EXPECT_FALSE(client.Connected());

    // The next send starts on a fresh connection.
    table.MessageCount[1] = 1;
    table.MessageText[1][1] = "again";
    SendMessages(1, table, Address(listener), client, status);
    EXPECT_EQ(status.Last(), "Sending Data Complete.");
    EXPECT_EQ(listener.NextConnectionBytes(), BuildFrame(1, "again"));
}

// The listener never accepts or reads, so the socket buffers fill and a write blocks until the
// send timeout.
TEST_F(SendTest, PeerThatStopsReadingTimesOut) {
    table.MessageCount[1] = MaxMessages;
    for (int m = 1; m <= MaxMessages; ++m) {
        table.MessageText[1][static_cast<std::size_t>(m)] = std::string(200000, 'y');
    }
    // 300 ms keeps the test short; the send must give up and report the error.
    client.SendTimeoutMs = 300;
    SendMessages(1, table, Address(listener), client, status);
    EXPECT_EQ(status.Last(), "Error sending data. Check IP.");
    EXPECT_FALSE(client.Connected());
}

} // namespace
} // namespace lumatick
