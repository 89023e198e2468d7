// "Poll Now" clicked while an automatic poll or a send pumps the window's messages: the click runs
// a whole manual poll nested inside the pump, and the outer operation then goes on with what the
// nested poll left in the table and the schedule.
#include "app/main_u.h"

#include "tests/support/testpaths.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumatick {
namespace {

// The window, recording where each poll and send begins and ends.
class TRecordingForm final : public TForm1 {
public:
    using TForm1::TForm1;

    void PollWorkbook() override {
        Events.emplace_back("poll(");
        TimerOffDuringPoll.push_back(!Timer1->Enabled());
        TForm1::PollWorkbook();
        Events.emplace_back(")");
    }
    void SendSheet(int sheet) override {
        Events.emplace_back("send " + std::to_string(sheet) + "(");
        TForm1::SendSheet(sheet);
        Events.emplace_back(")");
    }

    std::vector<std::string> Events;
    std::vector<bool> TimerOffDuringPoll;
};

class NestedPollTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.oxPersist1.ReportError = [](const std::string&) {};
        form.SetLocaleInfo(
            TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
        form.show();
        QApplication::processEvents(); // the queued settings load (no file: nothing changes)
        form.JvFilenameEdit1->SetFileName(QString::fromStdString(kDemo.string()));
        form.Edit1->setText(QString()); // sends fail at once, without the network
        form.SpinEdit1->SetValue(2);
    }
    // A click on "Poll Now" that waits in the queue until the window's messages are pumped.
    void QueueClick() {
        QMetaObject::invokeMethod(form.Button1, &QPushButton::click, Qt::QueuedConnection);
    }

    // The sample workbook: four sheets with display times 5, 3, 4 and 5.
    const std::filesystem::path kDemo =
        std::filesystem::path(LUMATICK_SOURCE_DIR) / "app" / "demo" / "messages-demo.xls";
    test::TempDir dir;
    TRecordingForm form{QString::fromStdString((dir.Path() / "lumatick.oxp").string())};
};

TEST_F(NestedPollTest, ClickDuringAnAutomaticPollRunsAManualPollInsideIt) {
    form.Schedule.PollCountdown = 1; // the next tick polls
    QueueClick();
    form.Timer1Timer();
    EXPECT_EQ(form.Events, (std::vector<std::string>{"poll(", "poll(", ")", ")", "send 1(", ")"}));
    // The nested poll ran with the timer off too; it turned the timer and the button back on, and
    // the outer poll went on to read the workbook again and the tick to send its first sheet.
    EXPECT_EQ(form.TimerOffDuringPoll, (std::vector<bool>{true, true}));
    EXPECT_EQ(form.Schedule.SheetCount, 4);
    EXPECT_EQ(form.Schedule.PollCountdown, 120);
    EXPECT_EQ(form.Schedule.CurrentSheet, 1);
    EXPECT_EQ(form.Schedule.DisplayCountdown, 5);
    EXPECT_EQ(form.Messages.MessageText[1][1], "Welcome to Lumatick");
    EXPECT_EQ(form.PanelText(1), QStringLiteral("Error sending data. Check IP."));
    EXPECT_TRUE(form.Timer1->Enabled());
    EXPECT_TRUE(form.Button1->isEnabled());
}

TEST_F(NestedPollTest, ClickDuringASendRunsAManualPollInsideIt) {
    form.Button1Click(); // sheets to send
    ASSERT_EQ(form.Schedule.SheetCount, 4);
    form.Events.clear();
    form.Timer1Timer(); // sheet 1: counting down from 5
    form.Timer1Timer();
    ASSERT_EQ(form.Schedule.DisplayCountdown, 4);
    for (int i = 0; i < 4; ++i) {
        form.Timer1Timer();
    }
    ASSERT_EQ(form.Schedule.DisplayCountdown, 0);
    form.Schedule.PollCountdown = 50;
    form.Events.clear();
    QueueClick();
    form.Timer1Timer(); // sheet 2, and the click inside its send
    EXPECT_EQ(form.Events, (std::vector<std::string>{"send 2(", "poll(", ")", ")"}));
    // The nested poll restarted the rotation and the countdown; the send went on and the tick left
    // that state alone, so the next tick sends sheet 1 again.
    EXPECT_EQ(form.Schedule.CurrentSheet, 0);
    EXPECT_EQ(form.Schedule.DisplayCountdown, 0);
    EXPECT_EQ(form.Schedule.PollCountdown, 120);
    EXPECT_EQ(form.PanelText(1), QStringLiteral("Error sending data. Check IP."));
    EXPECT_TRUE(form.Timer1->Enabled());
    EXPECT_TRUE(form.Button1->isEnabled());
    form.Events.clear();
    form.Timer1Timer();
    EXPECT_EQ(form.Events, (std::vector<std::string>{"send 1(", ")"}));
}

// The button is off during a manual poll, so a click that waits in the queue then is dropped.
TEST_F(NestedPollTest, ClickDuringAManualPollIsDropped) {
    QueueClick();
    form.Button1Click();
    EXPECT_EQ(form.Events, (std::vector<std::string>{"poll(", ")"}));
    QApplication::processEvents();
    EXPECT_EQ(form.Events, (std::vector<std::string>{"poll(", ")"}));
    EXPECT_TRUE(form.Button1->isEnabled());
}

} // namespace
} // namespace lumatick
