// The sign emulator's window on the offscreen platform: the server on its own thread over
// loopback, the window fed through queued calls, the panel grabbed as a picture.
#include "app/frames.h"
#include "app/tcpclient.h"
#include "tools/signsim/server.h"
#include "tools/signsim/signwindow.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using signsim::LitLeds;
using signsim::TLedImage;

constexpr int kRows = 16;
constexpr int kColumns = 96;
constexpr double kSpeed = 32;

// A window and a server on 127.0.0.1 port 0 feeding it from another thread, as signsim
// --window runs them; the terminal lines are kept instead of printed.
class TSignRig {
public:
    TSignRig() {
        FListening = FServer.Listen("127.0.0.1", "0");
        FWindow = std::make_unique<signsim::TSignWindow>(kRows, kColumns, kSpeed,
                                                         QString::fromStdString(FServer.Address()));
        FWindow->Panel->SetClock([this] { return Now.load(); });
        FWindow->resize(700, 160);
        FWindow->show();
        signsim::TServerEvents events = FWindow->ServerEvents();
        events.OnLine = [this](const std::string& line) {
            const std::lock_guard<std::mutex> lock(FMutex);
            FLines.push_back(line);
        };
        FServing = std::thread([this, events] { FServer.Run(FStop, 0, false, events); });
    }
    ~TSignRig() {
        FStop = true;
        FServing.join();
    }
    TSignRig(const TSignRig&) = delete;
    TSignRig& operator=(const TSignRig&) = delete;

    bool Listening() const { return FListening; }
    int Port() const {
        return std::stoi(FServer.Address().substr(FServer.Address().rfind(':') + 1));
    }
    signsim::TSignWindow& Window() { return *FWindow; }
    std::vector<std::string> Lines() {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FLines;
    }
    // Waits, running the event loop, until the status line holds the text (at most 10 s).
    bool WaitForStatus(const QString& part) {
        return QTest::qWaitFor([&] { return FWindow->Status->text().contains(part); }, 10000);
    }
    void Send(const std::vector<std::string>& frames) const {
        lumatick::TTCPClient client;
        client.Host = "127.0.0.1";
        client.Port = Port();
        client.Connect();
        for (const std::string& frame : frames) {
            client.Write(frame);
        }
        client.Disconnect();
    }

    // The scroll clock of the panel, in milliseconds.
    std::atomic<std::int64_t> Now = 0;

private:
    signsim::TSignServer FServer;
    bool FListening = false;
    std::unique_ptr<signsim::TSignWindow> FWindow;
    std::atomic<bool> FStop = false;
    std::mutex FMutex;
    std::vector<std::string> FLines;
    std::thread FServing;
};

bool IsLitColour(QRgb p) {
    return qRed(p) > 200 && qGreen(p) > 120 && qGreen(p) < 220 && qBlue(p) < 60;
}
bool IsUnlitColour(QRgb p) {
    return qRed(p) > 25 && qRed(p) < 90 && qGreen(p) < 60 && qBlue(p) < 20;
}

// The LEDs as the grabbed panel shows them: the colour at the middle of each LED, with the
// LEDs as large as fit and centred.
TLedImage LedsInPicture(const QImage& image) {
    TLedImage leds(kRows, kColumns);
    const double pitch = std::min(image.width() / double(kColumns), image.height() / double(kRows));
    const double left = (image.width() - pitch * kColumns) / 2;
    const double top = (image.height() - pitch * kRows) / 2;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const QRgb p = image.pixel(static_cast<int>(left + (c + 0.5) * pitch),
                                       static_cast<int>(top + (r + 0.5) * pitch));
            EXPECT_TRUE(IsLitColour(p) || IsUnlitColour(p)) << r << "," << c;
            leds.Set(r, c, IsLitColour(p));
        }
    }
    return leds;
}

TEST(SignWindow, FramesOverLoopbackLightTheLedsOfThePanel) {
    TSignRig rig;
    ASSERT_TRUE(rig.Listening());
    signsim::TSignWindow& window = rig.Window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lumatick sign"));
    EXPECT_TRUE(window.Status->text().contains(QStringLiteral("no connection yet")));

    // Dark before anything came: every LED unlit, but visible.
    const QImage before = window.Panel->grab().toImage();
    EXPECT_EQ(LedsInPicture(before).LitCount(), 0);

    rig.Send({lumatick::BuildFrame(1, "HELLO"), lumatick::BuildFrame(2, "Caf\xE9 \x80"
                                                                        "2")});
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("2 messages shown")))
        << window.Status->text().toStdString();
    EXPECT_TRUE(window.Status->text().startsWith(QStringLiteral("Connection 1 from 127.0.0.1:")));
    EXPECT_TRUE(window.Status->text().contains(QStringLiteral("last at ")));
    EXPECT_FALSE(window.Status->text().contains(QStringLiteral("garbage")));

    const QStringList texts{QStringLiteral("HELLO"), QStringLiteral("Caf\u00E9 \u20AC2")};
    // Three seconds on, the first message has come 96 LEDs in: it stands at the left edge.
    rig.Now = 3000;
    const TLedImage first = LedsInPicture(window.Panel->grab().toImage());
    EXPECT_GT(first.LitCount(), 20);
    EXPECT_EQ(first.Lit, LitLeds(texts, kRows, kColumns, kSpeed, 3000).Lit);
    // Later the second message, decoded from Windows-1252, is on the panel.
    const std::int64_t later =
        (signsim::RenderText(texts[0], kRows).Columns + 2 * kColumns) * 1000 / 32 + 1;
    rig.Now = later;
    const TLedImage second = LedsInPicture(window.Panel->grab().toImage());
    EXPECT_EQ(second.Lit, LitLeds({texts[1]}, kRows, kColumns, kSpeed, 3000).Lit);
    EXPECT_NE(second.Lit, first.Lit);

    // The terminal lines are those of signsim without a window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Lines().size() >= 5; }, 10000));
    const std::vector<std::string> lines = rig.Lines();
    EXPECT_EQ(lines[0], "listening on 127.0.0.1:" + std::to_string(rig.Port()));
    EXPECT_EQ(lines[1].rfind("connection 1 from 127.0.0.1:", 0), 0u);
    EXPECT_EQ(lines[2], "001 HELLO");
    EXPECT_EQ(lines[3], "002 Caf\xC3\xA9 \xE2\x82\xAC"
                        "2");
    EXPECT_EQ(lines[4], "connection 1 closed: 2 messages");
}

TEST(SignWindow, BadInputNeverHoldsTheWindowAndTheLastProgramStays) {
    TSignRig rig;
    ASSERT_TRUE(rig.Listening());
    signsim::TSignWindow& window = rig.Window();
    rig.Send({lumatick::BuildFrame(1, "FIRST"), lumatick::BuildFrame(2, "SECOND")});
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("2 messages shown")));

    // A peer that sends garbage and half a frame, then keeps the connection open: the window
    // goes on showing the program and reports the peer.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(rig.Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string junk = std::string("junk\x04\x07"
                                         "003\n01never ends");
    ASSERT_EQ(::send(silent, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("Connection 2 from")));
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("4 garbage bytes")));
    EXPECT_TRUE(window.Status->text().contains(QStringLiteral("2 messages shown")));
    rig.Now = 3000;
    const TLedImage held = window.Panel->Frame();
    EXPECT_EQ(held.Lit, LitLeds({QStringLiteral("FIRST"), QStringLiteral("SECOND")}, kRows,
                                kColumns, kSpeed, 3000)
                            .Lit);
    EXPECT_GT(held.LitCount(), 0);
    // The panel keeps scrolling meanwhile: the event loop runs and repaints.
    rig.Now = 3500;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return LedsInPicture(window.Panel->grab().toImage()).Lit != held.Lit; }, 5000));
    ::close(silent);
    // The unfinished frame is garbage once the peer has gone.
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("22 garbage bytes")));

    // A connection without messages leaves the program as it was.
    rig.Send({});
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("Connection 3 from")));
    EXPECT_EQ(window.Panel->MessageCount(), 2);
    EXPECT_EQ(
        window.Panel->Frame().Lit,
        LitLeds({QStringLiteral("FIRST"), QStringLiteral("SECOND")}, kRows, kColumns, kSpeed, 3500)
            .Lit);

    // A connection with messages replaces it and starts from an empty panel.
    rig.Send({lumatick::BuildFrame(1, "NEW")});
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("Connection 4 from")));
    ASSERT_TRUE(rig.WaitForStatus(QStringLiteral("1 messages shown")));
    EXPECT_EQ(window.Panel->Frame().LitCount(), 0);
    rig.Now = rig.Now + 3000;
    EXPECT_EQ(window.Panel->Frame().Lit,
              LitLeds({QStringLiteral("NEW")}, kRows, kColumns, kSpeed, 3000).Lit);
}

} // namespace
