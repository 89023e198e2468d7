// The window under hostile surroundings: signs that accept and never read, reset in the middle of a
// frame, greet with a telnet banner or never answer the connection; a settings folder that cannot
// be written and a settings file announcing 4 GiB of data; a workbook deleted or replaced between
// polls. In every case the window goes on: the status text is the one the operator knows, the
// timer runs again, the next send or poll works, nothing crashes or hangs.
#include "app/frames.h"
#include "app/main_u.h"

#include "tests/app/loopback.h"
#include "tests/support/biffbuilder.h"
#include "tests/support/bounded.h"
#include "tests/support/compoundfile.h"
#include "tests/support/testpaths.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumatick {
namespace {

using test::TempDir;
using test::TLoopbackListener;

constexpr const char* kSendError = "Error sending data. Check IP.";
constexpr const char* kSendDone = "Sending Data Complete.";
constexpr const char* kPollDone = "Poll Complete.";
constexpr const char* kPollNoFile = "Error: Could not open file or invalid # of sheets.";

// A sign on 127.0.0.1 that accepts one connection and treats it as told, on its own thread. The
// behaviour gets the connection and a wait that ends when the test is over (or after 20 s, so that
// a client that never gives up cannot hang the test run).
class TFaultySign {
public:
    using TWaitForEnd = std::function<void()>;
    using TBehaviour = std::function<void(int fd, const TWaitForEnd& waitForEnd)>;

    explicit TFaultySign(TBehaviour behaviour) {
        FThread = std::thread([this, behaviour = std::move(behaviour)] {
            const int fd = FListener.Accept(20000);
            if (fd < 0) {
                return;
            }
            behaviour(fd, [this] {
                std::unique_lock lock(FMutex);
                FEnded.wait_for(lock, std::chrono::seconds(20), [this] { return FOver; });
            });
            ::close(fd);
        });
    }
    ~TFaultySign() { Finish(); }
    TFaultySign(const TFaultySign&) = delete;
    TFaultySign& operator=(const TFaultySign&) = delete;

    bool Ok() const { return FListener.Ok(); }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(FListener.Port()); }
    // Ends the behaviour's wait and joins the thread.
    void Finish() {
        {
            std::lock_guard lock(FMutex);
            FOver = true;
        }
        FEnded.notify_all();
        if (FThread.joinable()) {
            FThread.join();
        }
    }

private:
    TLoopbackListener FListener;
    std::mutex FMutex;
    std::condition_variable FEnded;
    bool FOver = false;
    std::thread FThread;
};

// Everything the peer sends until it closes (bounded in time).
std::string ReadUntilClosed(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) {
            return out;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>(QString::fromStdString(settingsPath));
        form->oxPersist1.ReportError = [this](const std::string& m) { errors.push_back(m); };
        form->SetLocaleInfo(
            TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
        // The fault paths end on the client's timeouts; the defaults (10 s) are checked apart.
        form->TCP1.ConnectTimeoutMs = 300;
        form->TCP1.SendTimeoutMs = 300;
    }

    // One sheet whose messages are sent at every tick (display time 0).
    void OneSheet(int messages, std::size_t textSize) {
        form->Schedule.SheetCount = 1;
        form->Messages.DisplaySeconds[1] = 0;
        form->Messages.MessageCount[1] = messages;
        for (int m = 1; m <= messages; ++m) {
            form->Messages.MessageText[1][static_cast<std::size_t>(m)] =
                std::string(textSize, static_cast<char>('A' + m % 26));
        }
    }

    // One timer tick (a send of sheet 1); the seconds it took.
    double TickSeconds() {
        const auto start = std::chrono::steady_clock::now();
        form->Timer1Timer();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // After a fault: the timer runs, the connection is closed, and the next send to a sound sign
    // delivers every frame.
    void ExpectNextSendWorks() {
        EXPECT_TRUE(form->Timer1->Enabled());
        EXPECT_FALSE(form->TCP1.Connected());
        TLoopbackListener sound;
        ASSERT_TRUE(sound.Ok());
        form->Edit1->setText(QStringLiteral("127.0.0.1:%1").arg(sound.Port()));
        OneSheet(2, 5);
        form->Timer1Timer();
        EXPECT_EQ(form->PanelText(1), QString::fromLatin1(kSendDone));
        EXPECT_EQ(sound.NextConnectionBytes(),
                  BuildFrame(1, std::string(5, 'B')) + BuildFrame(2, std::string(5, 'C')));
        EXPECT_TRUE(form->Timer1->Enabled());
    }

    TempDir dir;
    std::string settingsPath = (dir.Path() / "lumatick.oxp").string();
    std::unique_ptr<TForm1> form;
    std::vector<std::string> errors;
};

// A listener on 127.0.0.1 whose queue of pending connections is full: the kernel drops further
// connection requests, so a connect waits as for an address that blackholes, and only the connect
// deadline ends it.
class TFullBacklogListener {
public:
    TFullBacklogListener() {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FAddress.sin_family = AF_INET;
        FAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof FAddress;
        auto* address = reinterpret_cast<sockaddr*>(&FAddress);
        if (FSocket < 0 || ::bind(FSocket, address, sizeof FAddress) != 0 ||
            ::listen(FSocket, 0) != 0 || ::getsockname(FSocket, address, &len) != 0) {
            return;
        }
        for (int i = 0; i < 3; ++i) {
            const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)::connect(f, address, sizeof FAddress);
            FFillers.push_back(f);
        }
        FOk = true;
    }
    ~TFullBacklogListener() {
        for (const int f : FFillers) {
            ::close(f);
        }
        if (FSocket >= 0) {
            ::close(FSocket);
        }
    }
    TFullBacklogListener(const TFullBacklogListener&) = delete;
    TFullBacklogListener& operator=(const TFullBacklogListener&) = delete;

    bool Ok() const { return FOk; }
    int Port() const { return ntohs(FAddress.sin_port); }

private:
    int FSocket = -1;
    sockaddr_in FAddress{};
    std::vector<int> FFillers;
    bool FOk = false;
};

// 127.0.0.1 on a port, as a resolver hands it back.
TSocketAddress Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    TSocketAddress address;
    std::memcpy(&address.Storage, &a, sizeof a);
    address.Length = sizeof a;
    return address;
}

// A name service that does not answer: every lookup waits until the stand-in is destroyed (or, so
// that a client that waits for it cannot hang the run, 5 s) and then fails. The lookups outlive
// the client that gave up on them, so they share the gate rather than point at the stand-in.
class THangingResolver {
public:
    THangingResolver() = default;
    ~THangingResolver() {
        {
            const std::lock_guard lock(FGate->Mutex);
            FGate->Open = true;
        }
        FGate->Opened.notify_all();
    }
    THangingResolver(const THangingResolver&) = delete;
    THangingResolver& operator=(const THangingResolver&) = delete;

    TResolver Resolver() const {
        return
            [gate = FGate](const std::string&, const std::string&, std::vector<TSocketAddress>&) {
                std::unique_lock lock(gate->Mutex);
                gate->Opened.wait_for(lock, std::chrono::seconds(5), [&] { return gate->Open; });
                return EAI_AGAIN;
            };
    }

private:
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Opened;
        bool Open = false;
    };
    std::shared_ptr<TGate> FGate = std::make_shared<TGate>();
};

// The connect deadline's clock in a test: it moves by StepMs at every look the client takes and by
// whatever a resolver stand-in says its lookup took, never by itself.
struct TFakeClock {
    std::atomic<long long> Ms{0};
    std::atomic<long long> StepMs{0};
    TTCPClient::TClock::time_point Look() {
        return TTCPClient::TClock::time_point(std::chrono::milliseconds(Ms.fetch_add(StepMs)));
    }
};

// The client's own limits, each 10 s. The connect deadline is measured on the clock handed in, so
// a clock that runs fast shows where it ends without waiting for it: it covers the name lookup and
// every connect attempt together. The send limit is the socket's own send timeout (SO_SNDTIMEO),
// set from SendTimeoutMs before the writes and measured by the kernel, so no clock can stand in
// for it; SignThatAcceptsAndNeverReadsTimesOut runs that road with 300 ms and fails the send in
// well under the sign's 20 s, which shows the value is what the kernel applies.
TEST_F(FaultsTest, ClientLimitsAreTenSecondsAndTheConnectDeadlineCoversTheLookup) {
    EXPECT_EQ(TTCPClient().SendTimeoutMs, 10000);

    TLoopbackListener sound;
    TFullBacklogListener blackhole;
    ASSERT_TRUE(sound.Ok());
    ASSERT_TRUE(blackhole.Ok());
    THangingResolver hanging;
    // A lookup that takes `ms` on the clock and then answers `port`; from then on the clock runs
    // at `stepAfter` per look.
    auto takes = [](long long ms, long long stepAfter, int port,
                    const std::shared_ptr<TFakeClock>& clock) -> TResolver {
        return [=](const std::string&, const std::string&, std::vector<TSocketAddress>& found) {
            clock->Ms += ms;
            clock->StepMs = stepAfter;
            found.push_back(Loopback(port));
            return 0;
        };
    };
    struct Case {
        const char* What;
        std::function<TResolver(const std::shared_ptr<TFakeClock>&)> Resolver;
        long long StepMs;
        bool Connects;
        long long EndsByMs; // when it fails: the clock afterwards is in [10 s, this]
    } const cases[] = {
        {"lookup never answers", [&](const auto&) { return hanging.Resolver(); }, 100, false,
         10200},
        {"lookup takes 9.5 s, the sign answers",
         [&](const auto& clock) { return takes(9500, 0, sound.Port(), clock); }, 0, true, 0},
        {"lookup takes 10.5 s",
         [&](const auto& clock) { return takes(10500, 0, sound.Port(), clock); }, 0, false, 10600},
        {"lookup takes 6 s, the connect never answers",
         [&](const auto& clock) { return takes(6000, 500, blackhole.Port(), clock); }, 0, false,
         11000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const auto clock = std::make_shared<TFakeClock>();
        clock->StepMs = c.StepMs;
        TTCPClient client;
        ASSERT_EQ(client.ConnectTimeoutMs, 10000);
        client.Host = "sign.invalid";
        client.Now = [clock] { return clock->Look(); };
        client.WaitSliceMs = 1;
        client.Resolver = c.Resolver(clock);
        bool failed = false;
        try {
            client.Connect();
        } catch (const ETCPError&) {
            failed = true;
        }
        EXPECT_EQ(client.Connected(), c.Connects);
        EXPECT_EQ(failed, !c.Connects);
        if (!c.Connects) {
            EXPECT_GE(clock->Ms.load(), 10000);
            EXPECT_LE(clock->Ms.load(), c.EndsByMs);
        }
        client.Abort();
    }
}

// In the window: a sign name whose lookup hangs fails the send within the connect deadline (here
// 300 ms) with the operator's usual text, and the next send works.
TEST_F(FaultsTest, SignNameWhoseLookupHangsFailsTheSendInTime) {
    THangingResolver hanging;
    form->TCP1.Resolver = hanging.Resolver();
    form->Edit1->setText(QStringLiteral("sign.invalid:2323"));
    OneSheet(1, 5);
    const double seconds = TickSeconds();
    EXPECT_EQ(form->PanelText(1), QString::fromLatin1(kSendError));
    EXPECT_LT(seconds, 4.0); // the lookup itself gives up only after 5 s
    ExpectNextSendWorks();
}

// 99 messages of 200 KB: far more than the socket buffers of both ends hold, so a sign that stops
// reading or resets is met while frames are still being written.
constexpr int kManyMessages = 99;
constexpr std::size_t kBigText = 200000;

TEST_F(FaultsTest, SignThatAcceptsAndNeverReadsTimesOut) {
    TFaultySign sign([](int, const TFaultySign::TWaitForEnd& waitForEnd) { waitForEnd(); });
    ASSERT_TRUE(sign.Ok());
    form->Edit1->setText(sign.Address());
    OneSheet(kManyMessages, kBigText);
    const double seconds = TickSeconds();
    sign.Finish();
    EXPECT_EQ(form->PanelText(1), QString::fromLatin1(kSendError));
    EXPECT_LT(seconds, 15.0); // the send timeout ended it, not the sign giving up after 20 s
    ExpectNextSendWorks();
}

TEST_F(FaultsTest, SignThatResetsMidFrameEndsTheSend) {
    TFaultySign sign([](int fd, const TFaultySign::TWaitForEnd&) {
        char first[10];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) == 1) {
            (void)::recv(fd, first, sizeof first, MSG_WAITALL);
        }
        const linger reset{1, 0}; // close with a reset instead of a graceful end
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    ASSERT_TRUE(sign.Ok());
    form->Edit1->setText(sign.Address());
    OneSheet(kManyMessages, kBigText);
    const double seconds = TickSeconds();
    sign.Finish();
    EXPECT_EQ(form->PanelText(1), QString::fromLatin1(kSendError));
    EXPECT_LT(seconds, 15.0);
    ExpectNextSendWorks();
}

TEST_F(FaultsTest, TelnetBannerIsIgnoredAndEveryFrameArrives) {
    std::string received;
    TFaultySign sign([&received](int fd, const TFaultySign::TWaitForEnd&) {
        // IAC DO TERMINAL-TYPE, IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, then a prompt.
        const std::string banner = "\xFF\xFD\x18\xFF\xFB\x01\xFF\xFB\x03\r\nsign login: ";
        (void)::send(fd, banner.data(), banner.size(), MSG_NOSIGNAL);
        received = ReadUntilClosed(fd);
    });
    ASSERT_TRUE(sign.Ok());
    form->Edit1->setText(sign.Address());
    OneSheet(3, 40);
    form->Timer1Timer();
    sign.Finish();
    EXPECT_EQ(form->PanelText(1), QString::fromLatin1(kSendDone));
    EXPECT_EQ(received, BuildFrame(1, std::string(40, 'B')) + BuildFrame(2, std::string(40, 'C')) +
                            BuildFrame(3, std::string(40, 'D')));
    ExpectNextSendWorks();
}

// A sign address that blackholes the connection request: only the connect deadline ends it.
TEST_F(FaultsTest, AddressThatNeverAnswersTimesOut) {
    {
        TFullBacklogListener blackhole;
        ASSERT_TRUE(blackhole.Ok());
        form->Edit1->setText(QStringLiteral("127.0.0.1:%1").arg(blackhole.Port()));
        OneSheet(1, 5);
        const double seconds = TickSeconds();
        EXPECT_EQ(form->PanelText(1), QString::fromLatin1(kSendError));
        EXPECT_LT(seconds, 15.0);
    }
    ExpectNextSendWorks();
}

// The folder of the settings file cannot take a new file: the save reports the failure once, the
// window still closes, and nothing is left behind. A path through a regular file fails for every
// user; a folder without write permission fails for every user but root.
TEST_F(FaultsTest, SettingsFolderThatCannotBeWrittenIsReportedAtTheEnd) {
    const auto notAFolder = dir.Path() / "plain-file";
    test::WriteFileBytes(notAFolder, "not a folder");
    const auto readOnly = dir.Path() / "read-only";
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    struct Case {
        std::filesystem::path Folder;
        bool Applies;
    } const cases[] = {{notAFolder, true}, {readOnly, ::geteuid() != 0}};
    for (const Case& c : cases) {
        if (!c.Applies) {
            continue;
        }
        SCOPED_TRACE(c.Folder.string());
        const std::string path = (c.Folder / "lumatick.oxp").string();
        std::vector<std::string> reported;
        std::size_t beforeSave = 0;
        {
            TForm1 window(QString::fromStdString(path));
            window.oxPersist1.ReportError = [&](const std::string& m) { reported.push_back(m); };
            QApplication::processEvents(); // the queued load
            window.Edit1->setText(QStringLiteral("10.1.2.3"));
            beforeSave = reported.size();
        } // the save at the end fails
        ASSERT_EQ(reported.size(), beforeSave + 1);
        EXPECT_NE(reported.back().find(path), std::string::npos) << reported.back();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    ::chmod(readOnly.c_str(), 0755);
}

// The save error box runs an event loop of its own, so a timer still running would tick while it is
// shown: the closing window would poll and send. The timer stops before the save.
TEST_F(FaultsTest, ClosingWithAFailingSaveStopsTheTimerFirst) {
    const auto notAFolder = dir.Path() / "plain-file";
    test::WriteFileBytes(notAFolder, "not a folder");
    std::vector<bool> timerRunningWhileReported;
    {
        TForm1 window(QString::fromStdString((notAFolder / "lumatick.oxp").string()));
        window.oxPersist1.ReportError = [&](const std::string&) {
            timerRunningWhileReported.push_back(window.Timer1->Enabled());
        };
        QApplication::processEvents(); // the queued load
        ASSERT_TRUE(window.Timer1->Enabled());
        timerRunningWhileReported.clear();
    }
    EXPECT_EQ(timerRunningWhileReported, std::vector<bool>{false});
}

// A settings file whose second entry announces 4 GiB of data: the entry before it is applied, the
// damaged one is not, and the read costs no more than the file's size.
TEST_F(FaultsTest, SettingsFileAnnouncingFourGigabytesLoadsWhatPrecedesIt) {
    const auto hostile = test::TestDataDir() / "hostile" / "settings-data-size-4g.oxp";
    const std::string path = (dir.Path() / "hostile.oxp").string();
    std::filesystem::copy_file(hostile, path);
    const test::TCost cost = test::RunBounded([&]() -> std::string {
        TPersistedSettings settings;
        TOxPersist(path).Load(settings);
        if (settings.Address != "10.0.0.1" || settings.Interval != 20) {
            return "loaded address '" + settings.Address + "', interval " +
                   std::to_string(settings.Interval);
        }
        return "";
    });
    EXPECT_TRUE(cost.Finished) << test::Describe(cost);
    EXPECT_EQ(cost.Error, "");
    EXPECT_LT(cost.PeakMegabytes, test::MemoryBoundMegabytes()) << test::Describe(cost);

    TForm1 window(QString::fromStdString(path));
    QApplication::processEvents();
    EXPECT_EQ(window.Edit1->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(window.SpinEdit1->Value(), 20);
}

// A message workbook: one sheet per entry, each with A1 = 0, A2 = message count, A3 = seconds and
// the messages from A4.
std::string MessageWorkbook(const std::vector<std::vector<std::string>>& sheets) {
    std::vector<std::string> names;
    std::vector<std::string> bodies;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        test::TBiffBuilder b;
        b.Number(0, 0, 15, 0).Number(1, 0, 15, static_cast<double>(sheets[s].size()));
        b.Number(2, 0, 15, 4);
        for (std::size_t m = 0; m < sheets[s].size(); ++m) {
            b.Label(static_cast<int>(m) + 3, 0, 15, sheets[s][m], true);
        }
        names.push_back("Sheet" + std::to_string(s + 1));
        bodies.push_back(b.Stream());
    }
    return test::MakeCompoundFile({{"Workbook", test::MakeWorkbookStream(0x0600, names, bodies)}});
}

TEST_F(FaultsTest, WorkbookDeletedOrReplacedBetweenPolls) {
    const auto book = dir.Path() / "messages.xls";
    const std::string first = MessageWorkbook({{"one", "two"}});
    const std::string second = MessageWorkbook({{"three"}, {"four", "five", "six"}});
    form->JvFilenameEdit1->SetFileName(QString::fromStdString(book.string()));
    form->Edit1->setText(QString()); // sends fail at once: no address, no network

    struct Step {
        const char* What;
        std::function<void()> Change;
        const char* Status;
        int Sheets;
    } const steps[] = {
        {"first workbook", [&] { test::WriteFileBytes(book, first); }, kPollDone, 1},
        {"deleted", [&] { std::filesystem::remove(book); }, kPollNoFile, 0},
        {"replaced by another", [&] { test::WriteFileBytes(book, second); }, kPollDone, 2},
        {"replaced by garbage", [&] { test::WriteFileBytes(book, std::string(5000, 'x')); },
         kPollNoFile, 0},
        {"replaced by a folder",
         [&] {
             std::filesystem::remove(book);
             std::filesystem::create_directory(book);
         },
         kPollNoFile, 0},
        {"replaced by a cut copy",
         [&] {
             std::filesystem::remove(book);
             test::WriteFileBytes(book, second.substr(0, second.size() / 2));
         },
         nullptr, -1},
        {"back again", [&] { test::WriteFileBytes(book, first); }, kPollDone, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        step.Change();
        form->Button1Click();
        if (step.Status != nullptr) {
            EXPECT_EQ(form->PanelText(1), QString::fromLatin1(step.Status));
            EXPECT_EQ(form->Schedule.SheetCount, step.Sheets);
        }
        EXPECT_TRUE(form->Timer1->Enabled());
        EXPECT_TRUE(form->Button1->isEnabled());
        form->Timer1Timer(); // the window goes on ticking
        EXPECT_TRUE(form->Timer1->Enabled());
    }
    EXPECT_EQ(form->Messages.MessageCount[1], 2);
    EXPECT_EQ(form->Messages.MessageText[1][1], "one");
    EXPECT_EQ(form->Messages.MessageText[1][2], "two");
}

} // namespace
} // namespace lumatick
