// The sign emulator: frame decoding, and the program itself against the TCP client.
#include "app/frames.h"
#include "app/tcpclient.h"
#include "tests/app/signsim_process.h"
#include "tools/signsim/framedecoder.h"

#include <gtest/gtest.h>

namespace {

struct TDecoded {
    std::vector<std::string> Lines;
};

// Feeds the chunks in order, then calls Finish. It collects frames as "number text" and garbage as
// "garbage reason: hex", so one list shows both in the order they came.
std::vector<std::string> Decode(const std::vector<std::string>& chunks) {
    std::vector<std::string> out;
    signsim::TFrameDecoder decoder;
    decoder.OnFrame = [&](const signsim::TFrame& f) {
        out.push_back(f.Number + " " + signsim::PrintableText(f.Text));
    };
    decoder.OnGarbage = [&](std::string_view reason, std::string_view bytes) {
        out.push_back("garbage " + std::string(reason) + ": " + signsim::HexBytes(bytes));
    };
    for (const std::string& c : chunks) {
        decoder.Feed(c);
    }
    // Finish reports a frame still open when input ends, as the "cut at the end" case shows.
    decoder.Finish();
    return out;
}

// The one-byte-at-a-time case expects the same lines as the whole buffer, so the decoder must keep
// partial frames across Feed calls. In "header without 01" the bytes up to the line feed form the
// bad frame, and the rest up to 0x12 is reported as bytes outside a frame.
TEST(SignsimDecoder, FramesGarbageAndSplitReads) {
    using lumatick::BuildFrame;
    const std::string two = BuildFrame(1, "HELLO") + BuildFrame(2, "");
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    } const cases[] = {
        {"two frames", {two}, {"001 HELLO", "002  "}},
        {"one byte at a time",
         [&] {
             std::vector<std::string> bytes;
             // One string per byte, so every Feed call gets a single byte.
             for (char c : two) {
                 bytes.emplace_back(1, c);
             }
             return bytes;
         }(),
         {"001 HELLO", "002  "}},
        {"garbage between frames",
         {BuildFrame(1, "A") + "zz\x04" + BuildFrame(2, "B")},
         {"001 A", "garbage bytes outside a frame: 7A 7A 04", "002 B"}},
        {"header without 01",
         {std::string("\x04\x07"
                      "001\n02X\x12") +
          BuildFrame(2, "B")},
         {"garbage frame without the field 01: 04 07 30 30 31 0A",
          "garbage bytes outside a frame: 30 32 58 12", "002 B"}},
        {"no number",
         {std::string("\x04\x07\n01X\x12")},
         {"garbage frame without a message number and line feed: 04 07",
          "garbage bytes outside a frame: 0A 30 31 58 12"}},
        {"cut at the end",
         {BuildFrame(1, "A") + "\x04\x07"
                               "00"},
         {"001 A", "garbage incomplete frame at the end of the connection: 04 07 30 30"}},
        {"text in Windows-1252 with controls",
         {BuildFrame(3, "Caf\xE9 \x80\\\n")},
         {"003 Caf\xC3\xA9 \xE2\x82\xAC\\\\\\x0A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(c.chunks), c.lines);
    }
}

// A frame with no terminator that grows past MaxFrame is reported as garbage, and decoding goes
// on, so the frame after it still decodes.
TEST(SignsimDecoder, UnterminatedFrameIsBounded) {
    const std::string big = std::string("\x04\x07"
                                        "001\n01") +
                            std::string(signsim::TFrameDecoder::MaxFrame + 10, 'x');
    const auto lines = Decode({big, lumatick::BuildFrame(2, "ok")});
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 returns 0 only when the line starts with the text, so this is a prefix
    // test.
    EXPECT_EQ(lines[0].rfind("garbage frame without a terminator", 0), 0u);
    EXPECT_EQ(lines[1], "002 ok");
}

TEST(SignsimProgram, PrintsMessagesOfConnectionsOneAfterAnother) {
    // The lines are the same with the window as without it; without it there is no display to
    // be had, and none is needed.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    // Removing these leaves the process no display, so the run without --window must not need one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        headless.remove(QString::fromLatin1(name));
    }
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    struct Case {
        const char* what;
        QStringList args;
        QProcessEnvironment environment;
    } const cases[] = {
        {"terminal only, no display", {QStringLiteral("--hex")}, headless},
        {"with the window",
         {QStringLiteral("--hex"), QStringLiteral("--window"), QStringLiteral("--size"),
          QStringLiteral("8x40"), QStringLiteral("--speed"), QStringLiteral("100")},
         offscreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lumatick::test::TSignsimProcess sim(c.args, c.environment);
        ASSERT_GT(sim.Port(), 0);
        // Each round writes a frame and four junk bytes. It waits for that connection's "closed"
        // line before the next round, which keeps the lines of the two connections apart.
        for (int round = 1; round <= 2; ++round) {
            lumatick::TTCPClient client;
            client.Host = "127.0.0.1";
            client.Port = sim.Port();
            client.Connect();
            client.Write(lumatick::BuildFrame(1, "R" + std::to_string(round)));
            client.Write("junk");
            client.Disconnect();
            sim.WaitForLineStarting(QStringLiteral("connection %1 closed").arg(round));
        }
        // A count of 0 returns at once with the lines read so far.
        const QStringList lines = sim.WaitForLines(0);
        EXPECT_EQ(sim.Stop(), 0); // SIGTERM ends it cleanly, the window too
        // With --hex each connection gives five lines: connection, message, frame hex, garbage,
        // closed. Two rounds make ten.
        ASSERT_EQ(lines.size(), 10) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("connection 1 from 127.0.0.1:")));
        EXPECT_EQ(lines[1], QStringLiteral("001 R1"));
        EXPECT_EQ(lines[2], QStringLiteral("frame 04 07 30 30 31 0A 30 31 52 31 12"));
        EXPECT_EQ(lines[3],
                  QStringLiteral("garbage (bytes outside a frame): 4 bytes: 6A 75 6E 6B"));
        EXPECT_EQ(lines[4], QStringLiteral("connection 1 closed: 1 messages"));
        EXPECT_EQ(lines[6], QStringLiteral("001 R2"));
        EXPECT_EQ(lines[9], QStringLiteral("connection 2 closed: 1 messages"));
    }
}

// Each malformed or out-of-range --size or --speed must end the program with exit code 2; the
// cases include a size without a second number, zero rows, 2000 columns, a zero, negative or
// non-numeric speed, and 1e9.
TEST(SignsimProgram, RejectsABadPanelSizeOrSpeed) {
    const QStringList cases[] = {
        {QStringLiteral("--size"), QStringLiteral("16")},
        {QStringLiteral("--size"), QStringLiteral("0x96")},
        {QStringLiteral("--size"), QStringLiteral("16x")},
        {QStringLiteral("--size"), QStringLiteral("x96")},
        {QStringLiteral("--size"), QStringLiteral("16x96x2")},
        {QStringLiteral("--size"), QStringLiteral("16x2000")},
        {QStringLiteral("--speed"), QStringLiteral("0")},
        {QStringLiteral("--speed"), QStringLiteral("-3")},
        {QStringLiteral("--speed"), QStringLiteral("fast")},
        {QStringLiteral("--speed"), QStringLiteral("1e9")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess sim;
        sim.start(QStringLiteral(LUMATICK_SIGNSIM), QStringList{QStringLiteral("--window")} + args +
                                                        QStringList{QStringLiteral("127.0.0.1:0")});
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 2);
    }
}

} // namespace
