// TForm1 on the offscreen platform: the controls, ticks and clicks, settings at start and end,
// and sends that reach the sign emulator.
#include "app/main_u.h"

#include "tests/app/signsim_process.h"
#include "tests/support/testpaths.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace lumatick {
namespace {

using test::TempDir;

// Each test gets a fresh TForm1 whose settings file lies in its own temporary directory, so no
// test sees settings another one saved.
class FormTest : public ::testing::Test {
protected:
    // The locale is fixed to US English so locale-dependent text reads the same on every machine.
    void SetUp() override {
        form = std::make_unique<TForm1>(QString::fromStdString(settingsPath));
        // Persistence errors are collected here rather than shown, and the settings test expects
        // none.
        form->oxPersist1.ReportError = [this](const std::string& m) { errors.push_back(m); };
        form->SetLocaleInfo(
            TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    }
    // Calls the timer handler directly, once per second of the 1000 ms interval, so the tests
    // never wait on the clock.
    void Tick(int count) {
        for (int i = 0; i < count; ++i) {
            form->Timer1Timer();
        }
    }

    TempDir dir;
    // Members are initialized in declaration order, so dir already exists when this path is built
    // from it.
    std::string settingsPath = (dir.Path() / "lumatick.oxp").string();
    // Members are destroyed in reverse order, so the form goes before dir and its settings save at
    // destruction writes into a directory that still exists.
    std::unique_ptr<TForm1> form;
    std::vector<std::string> errors;
};

// Checks the fixed pixel layout, the captions, the defaults and the tab order.
TEST_F(FormTest, ControlsAsDesigned) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Lumatick 1.0"));
    EXPECT_EQ(form->size(), QSize(481, 179));
    EXPECT_EQ(form->font().pixelSize(), 11);
    struct Geometry {
        QWidget* widget;
        QRect rect;
    } const geometries[] = {
        {form->JvFilenameEdit1, {156, 8, 309, 21}}, {form->SpinEdit1, {156, 36, 65, 22}},
        {form->Edit1, {156, 64, 121, 21}},          {form->Button1, {12, 108, 75, 25}},
        {form->StatusBar1, {0, 160, 481, 19}},
    };
    for (const Geometry& g : geometries) {
        // The class name in the trace tells which control has the wrong rectangle.
        SCOPED_TRACE(g.widget->metaObject()->className());
        EXPECT_EQ(g.widget->geometry(), g.rect);
    }
    // Labels end at x 151 (Label3 follows the spin edit).
    for (QLabel* label : {form->Label1, form->Label2, form->Label4}) {
        // QRect::right() is left plus width minus one, hence the +1 to get the x where the label
        // ends.
        EXPECT_EQ(label->geometry().right() + 1, 151);
    }
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Excel Workbook Filename:"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Poll Rate:"));
    EXPECT_EQ(form->Label3->text(), QStringLiteral("Minutes"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("IP Address:"));
    EXPECT_EQ(form->Label3->geometry().topLeft(), QPoint(228, 40));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Poll Now"));
    EXPECT_EQ(form->JvFilenameEdit1->FileName(), QString());
    EXPECT_EQ(form->JvFilenameEdit1->DefaultExt, QStringLiteral("xls"));
    EXPECT_EQ(form->SpinEdit1->Value(), 20);
    EXPECT_EQ(form->SpinEdit1->minimum(), 1);
    EXPECT_EQ(form->SpinEdit1->maximum(), 999);
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("192.168.1.100"));
    // Before any tick the countdown panel reads 0 minutes, and the other two panels are empty.
    EXPECT_EQ(form->PanelText(0), QStringLiteral("Next Poll - 0 minutes"));
    EXPECT_EQ(form->PanelText(1), QString());
    EXPECT_EQ(form->PanelText(2), QString());
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1000);

    // Tab order: file name, interval, address, button.
    QWidget* order[] = {form->JvFilenameEdit1->Edit(), form->SpinEdit1, form->Edit1, form->Button1};
    // Focus and Tab presses only take effect on a shown window, hence show and processEvents
    // before the first key.
    form->show();
    order[0]->setFocus();
    QApplication::processEvents();
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // A composite control such as the file name edit may give the focus to a child widget, so
        // a descendant of the expected control also counts.
        EXPECT_TRUE(focus == order[i + 1] || order[i + 1]->isAncestorOf(focus))
            << focus->metaObject()->className();
    }
}

// Value() reads the typed text as it stands: empty or below the minimum gives 1, and maxLength 3
// keeps the text at or below 999.
TEST_F(FormTest, SpinEditReadsTypedTextAsTheSchedulesInterval) {
    struct Case {
        const char* text;
        int value;
    } const cases[] = {{"7", 7}, {"", 1}, {"0", 1}, {"999", 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        form->SpinEdit1->Edit()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(form->SpinEdit1->Value(), c.value);
    }
    EXPECT_EQ(form->SpinEdit1->Edit()->maxLength(), 3);
}

// Leaving the field, by a click on "Poll Now" or a Tab, clamps what was typed; it never puts the
// earlier interval back, so the poll and the saved settings use what the operator sees.
TEST_F(FormTest, SpinEditClampsTypedTextWhenTheFocusLeaves) {
    struct Case {
        const char* text;
        int value;
    } const cases[] = {
        {"", 1},   {"0", 1},      {"abc", 1},
        {"7", 7},  {"1000", 100}, // the field holds three characters
        {"-5", 1},
    };
    form->show();
    QApplication::setActiveWindow(form.get());
    // Each case runs twice: once leaving the field by clicking Poll Now, once by moving the focus
    // to Edit1.
    for (const bool byClick : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << '"' << c.text << (byClick ? "\" click" : "\" tab"));
            // Starting from 20 each time shows that a clamp to 1 or 7 is not the earlier interval
            // put back.
            form->SpinEdit1->SetValue(20);
            form->SpinEdit1->setFocus();
            QApplication::processEvents();
            ASSERT_TRUE(form->SpinEdit1->hasFocus());
            form->SpinEdit1->Edit()->setText(QString::fromLatin1(c.text));
            if (byClick) {
                QTest::mouseClick(form->Button1, Qt::LeftButton);
                // The click polls with the clamped value, and the countdown is the minutes times
                // 60 ticks: "7" gives 420.
                EXPECT_EQ(form->Schedule.PollCountdown, c.value * 60);
            } else {
                form->Edit1->setFocus();
                QApplication::processEvents();
            }
            EXPECT_FALSE(form->SpinEdit1->hasFocus());
            EXPECT_EQ(form->SpinEdit1->Value(), c.value);
            // The form's Value(), the spin box's own value() and the shown text must all agree
            // after the clamp.
            EXPECT_EQ(form->SpinEdit1->value(), c.value);
            EXPECT_EQ(form->SpinEdit1->Edit()->text(), QString::number(c.value));
        }
    }
}

// With a 1-minute interval the poll comes on the 60th tick, 1 times 60; an empty file name makes
// it fail.
TEST_F(FormTest, TicksCountDownToAPollThatFails) {
    form->SpinEdit1->SetValue(1);
    Tick(1);
    EXPECT_EQ(form->PanelText(0), QStringLiteral("Next Poll - 1 minutes"));
    Tick(58);
    EXPECT_EQ(form->PanelText(1), QString());
    Tick(1); // tick 60: the poll of an empty file name fails before the sheet count
    EXPECT_EQ(form->PanelText(1),
              QStringLiteral("Error: Could not open file or invalid # of sheets."));
    EXPECT_EQ(form->PanelText(0), QStringLiteral("Next Poll - 2 minutes"));
    // A failed poll leaves no sheets, so the ticks that follow send nothing and panel 2 stays
    // empty.
    EXPECT_EQ(form->Schedule.SheetCount, 0);
    EXPECT_TRUE(form->Timer1->Enabled());
    Tick(5);
    EXPECT_EQ(form->PanelText(2), QString()); // nothing rotates
}

// A manual poll in the middle of a countdown restarts it at the full interval, 3 minutes giving
// 180 ticks, and leaves the timer and the button enabled.
TEST_F(FormTest, PollNowClickRestartsTheCountdown) {
    form->show();
    form->SpinEdit1->SetValue(3);
    Tick(10);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->PanelText(1),
              QStringLiteral("Error: Could not open file or invalid # of sheets."));
    EXPECT_EQ(form->Schedule.PollCountdown, 180);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_TRUE(form->Button1->isEnabled());
}

// Fills the message table by hand instead of polling a workbook, then lets the ticks send it to
// the emulator.
TEST_F(FormTest, SendsReachTheSignEmulator) {
    test::TSignsimProcess sim;
    ASSERT_GT(sim.Port(), 0);
    // The spaces around the address check that the field is trimmed before connecting.
    form->Edit1->setText(QStringLiteral("  ") + sim.Address() + QStringLiteral(" "));
    form->Messages.MessageCount[1] = 2;
    // The single byte E9 arrives at the emulator as é.
    form->Messages.MessageText[1][1] = "First \xE9";
    // An empty message still reaches the sign, as "002" followed by two spaces below.
    form->Messages.MessageText[1][2] = "";
    form->Messages.MessageCount[2] = 1;
    form->Messages.MessageText[2][1] = "Second";
    // A sheet holds for its display seconds plus one tick: 1 second gives ticks 1 then 3, and 0
    // seconds gives 3 then 4.
    form->Messages.DisplaySeconds[1] = 1;
    form->Messages.DisplaySeconds[2] = 0;
    form->Schedule.SheetCount = 2;
    Tick(4); // sheet 1 on tick 1, sheet 2 on tick 3, sheet 1 again on tick 4
    EXPECT_EQ(form->PanelText(1), QStringLiteral("Sending Data Complete."));
    // Three sends make three connections, so waiting for the third to close means every line has
    // arrived; the emulator's own "connection" lines are then dropped.
    const QStringList lines = sim.WaitForLineStarting(QStringLiteral("connection 3 closed"));
    QStringList messages;
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("connection"))) {
            messages << line;
        }
    }
    EXPECT_EQ(messages, (QStringList{QStringLiteral("001 First \u00e9"), QStringLiteral("002  "),
                                     QStringLiteral("001 Second"),
                                     QStringLiteral("001 First \u00e9"), QStringLiteral("002  ")}));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(FormTest, SettingsLoadedAtStartAndSavedAtTheEnd) {
    // First start: no file; the queued load changes nothing; the end writes the file.
    QApplication::processEvents();
    EXPECT_EQ(form->SpinEdit1->Value(), 20);
    form->JvFilenameEdit1->SetFileName(QStringLiteral("/srv/msg/\u00e9t\u00e9.xls"));
    form->SpinEdit1->SetValue(45);
    form->Edit1->setText(QStringLiteral("10.0.0.7:2323"));
    // Destroying the form is what writes the settings file.
    form.reset();
    ASSERT_TRUE(std::filesystem::exists(settingsPath));

    // A second form on the same path must get back every value, the non-ASCII file name included.
    TForm1 second(QString::fromStdString(settingsPath));
    second.oxPersist1.ReportError = [this](const std::string& m) { errors.push_back(m); };
    EXPECT_EQ(second.SpinEdit1->Value(), 20); // not yet: the load is queued
    QApplication::processEvents();
    EXPECT_EQ(second.JvFilenameEdit1->FileName(), QStringLiteral("/srv/msg/\u00e9t\u00e9.xls"));
    EXPECT_EQ(second.SpinEdit1->Value(), 45);
    EXPECT_EQ(second.Edit1->text(), QStringLiteral("10.0.0.7:2323"));
    // No persistence error from either form, neither on the save nor on the load.
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace lumatick

namespace lumatick {
namespace {

// The demo end to end: the settings file names the sample workbook and an emulator's address; a
// click on "Poll Now" reads the workbook, and the ticks that follow put every sheet on the sign.
TEST(DemoTest, PollNowClickPutsTheSampleOnTheEmulator) {
    test::TSignsimProcess sim;
    ASSERT_GT(sim.Port(), 0);
    TempDir dir;
    const std::string settingsPath = (dir.Path() / "lumatick.oxp").string();
    const std::filesystem::path workbook =
        std::filesystem::path(LUMATICK_SOURCE_DIR) / "app" / "demo" / "messages-demo.xls";
    // The settings file is written before the form exists, so the queued load picks up this
    // workbook, a 1-minute interval and the emulator's address.
    TOxPersist(settingsPath).Save({workbook.string(), 1, sim.Address().toStdString()});

    TForm1 form(QString::fromStdString(settingsPath));
    form.SetLocaleInfo(TLocaleInfo::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
    form.show();
    QApplication::processEvents(); // the queued settings load
    ASSERT_EQ(form.Edit1->text(), sim.Address());
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.PanelText(1), QStringLiteral("Poll Complete."));
    // The sample workbook has four sheets, so four sends and four connections follow.
    ASSERT_EQ(form.Schedule.SheetCount, 4);
    // Display times 5, 3, 4 and 5: the sheets go out on ticks 1, 7, 11 and 16.
    for (int tick = 1; tick <= 16; ++tick) {
        form.Timer1Timer();
    }
    EXPECT_EQ(form.PanelText(1), QStringLiteral("Sending Data Complete."));
    QStringList messages;
    // The fourth closed connection means all four sheets have been received.
    for (const QString& line : sim.WaitForLineStarting(QStringLiteral("connection 4 closed"))) {
        if (!line.startsWith(QStringLiteral("connection"))) {
            messages << line;
        }
    }
    // Numbers and dates go out as text in the US English format set above, for example 12/31/2024.
    QStringList expected{
        QStringLiteral("001 Welcome to Lumatick"),
        QStringLiteral("002 Messages come from a workbook, one sheet per group"),
        QStringLiteral("003 Caf\u00e9 au lait \u20ac2"),
        QStringLiteral("001 12.5"),
        QStringLiteral("002 1000000"),
        QStringLiteral("003 1E-5"),
        QStringLiteral("001 12/31/2024"),
        QStringLiteral("002 1/15/2025 12:00:00 PM"),
    };
    // The formula sheet's messages are its computed values.
    expected << QStringLiteral("001 42") << QStringLiteral("002 13");
    EXPECT_EQ(messages, expected) << messages.join(u'|').toStdString();
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
} // namespace lumatick
