// TForm1.
#include "app/main_u.h"

#include "app/poll.h"
#include "app/send.h"
#include "xls/base/codepage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace lumatick {
namespace {

// Fixed client size; the three status panels, 125 + 300 + 50 = 475 pixels, fit inside the 481
// width.
constexpr int kClientWidth = 481;
constexpr int kClientHeight = 179;
// Labels end at this x; right-aligned, so a wider font grows them leftwards.
constexpr int kLabelRight = 151;

// An empty path falls back to SettingsPathFor of the running executable's path, passed as UTF-8
// bytes.
QString SettingsPathOrDefault(const QString& given) {
    if (!given.isEmpty()) {
        return given;
    }
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
    return QString::fromStdString(SettingsPathFor(exe));
}

QLabel* MakeLabel(QWidget* parent, const char* caption, int top, int width) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    // The left edge is kLabelRight minus the width, so labels of any width share one right edge:
    // Label2, 60 wide, spans 91 to 151.
    const int left = kLabelRight - width;
    label->setGeometry(left, top, width, 13);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Texts of the settings file: file names are the path's bytes (UTF-8; other bytes read as
// Windows-1252), the address is Windows-1252.
QString FileNameFromBytes(const std::string& bytes) {
    if (xls::IsValidUtf8(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return QString::fromStdU16String(xls::AnsiToWide(bytes));
}

std::string AnsiOf(const QString& text) {
    return xls::WideToAnsi(text.toStdU16String());
}

} // namespace

// oxPersist1 gets the resolved settings path before any control exists; the settings themselves
// are read only later, by LoadSettings.
TForm1::TForm1(const QString& settingsPath, QWidget* parent)
    : QWidget(parent), oxPersist1(SettingsPathOrDefault(settingsPath).toStdString()) {
    setWindowTitle(QStringLiteral("Lumatick 1.0"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);

    Label1 = MakeLabel(this, "Excel Workbook Filename:", 12, 147);
    JvFilenameEdit1 = new TJvFilenameEdit(this);
    JvFilenameEdit1->setGeometry(156, 8, 309, 21);
    Label2 = MakeLabel(this, "Poll Rate:", 40, 60);
    SpinEdit1 = new TSpinEdit(this);
    SpinEdit1->setGeometry(156, 36, 65, 22);
    Label3 = new QLabel(QStringLiteral("Minutes"), this);
    Label3->setGeometry(228, 40, 60, 13);
    Label4 = MakeLabel(this, "IP Address:", 68, 70);
    Edit1 = new QLineEdit(QStringLiteral("192.168.1.100"), this);
    Edit1->setGeometry(156, 64, 121, 21);
    Button1 = new QPushButton(QStringLiteral("Poll Now"), this);
    Button1->setGeometry(12, 108, 75, 25);

    setTabOrder(JvFilenameEdit1, SpinEdit1);
    setTabOrder(SpinEdit1, Edit1);
    setTabOrder(Edit1, Button1);

    // Three sunken panels of widths 125, 300 and 50 along the bottom edge.
    StatusBar1 = new QWidget(this);
    StatusBar1->setGeometry(0, 160, kClientWidth, 19);
    const std::array<int, 3> widths = {125, 300, 50};
    int x = 0;
    // x advances by each full width while each panel is drawn 2 pixels narrower, leaving a gap:
    // the second panel starts at 125 and is 298 wide.
    for (std::size_t i = 0; i < FPanels.size(); ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setGeometry(x, 1, widths[i] - 2, 18);
        panel->setIndent(2);
        FPanels[i] = panel;
        x += widths[i];
    }
    FPanels[0]->setText(QStringLiteral("Next Poll - 0 minutes"));

    // SetLocaleInfo replaces this locale the same way, and both hand the separators to the
    // workbook library.
    FLocale = TLocaleInfo::System();
    FLocale.ApplyToLibrary();

    oxPersist1.ReportError = [](const std::string& message) {
        QMessageBox::critical(nullptr, QStringLiteral("Lumatick 1.0"),
                              QString::fromStdString(message));
    };

    Timer1 = new TTimer(this);
    connect(Timer1, &TTimer::OnTimer, this, &TForm1::Timer1Timer);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    Timer1->SetEnabled(true);

    // The settings arrive once the event loop runs, before the first tick.
    QTimer::singleShot(0, this, &TForm1::LoadSettings);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TForm1::~TForm1() {
    // A failing save shows an error box, whose event loop would deliver ticks: a closing window
    // must not poll or send.
    Timer1->SetEnabled(false);
    SaveSettings();
}

// Not const: it fills the window's controls, which the form holds by pointer.
// NOLINTNEXTLINE(readability-make-member-function-const)
void TForm1::LoadSettings() {
    // The settings start from the controls' current values; Load fills them from the file, and
    // whatever it leaves unchanged goes back to the controls as it was.
    TPersistedSettings settings;
    settings.FileName = JvFilenameEdit1->FileName().toStdString();
    settings.Interval = SpinEdit1->Value();
    settings.Address = AnsiOf(Edit1->text());
    oxPersist1.Load(settings);
    JvFilenameEdit1->SetFileName(FileNameFromBytes(settings.FileName));
    // SetValue clamps, so an interval from the file outside 1..999 shows as 1 or 999.
    SpinEdit1->SetValue(settings.Interval);
    Edit1->setText(QString::fromStdU16String(xls::AnsiToWide(settings.Address)));
}

void TForm1::SaveSettings() {
    // FSaved limits saving to the first call, so any later call writes nothing.
    if (FSaved) {
        return;
    }
    FSaved = true;
    TPersistedSettings settings;
    settings.FileName = JvFilenameEdit1->FileName().toStdString();
    settings.Interval = SpinEdit1->Value();
    settings.Address = AnsiOf(Edit1->text());
    oxPersist1.Save(settings);
}

void TForm1::Timer1Timer() {
    // The schedule receives this form as its host and calls back PollWorkbook, SendSheet and the
    // host methods below.
    ScheduleTick(Schedule, Messages, *this);
}

void TForm1::Button1Click() {
    ScheduleManualPoll(Schedule, *this);
}

void TForm1::PollWorkbook() {
    // The file name is read at each poll, so an edit takes effect at the next poll; PollMessages
    // fills Messages and Schedule using FLocale.
    PollMessages(JvFilenameEdit1->FileName().toStdString(), FLocale, Messages, Schedule, *this);
}

void TForm1::SendSheet(int sheet) {
    // The address is read at each send and narrowed to Windows-1252; the same TCP1 is passed each
    // time.
    SendMessages(sheet, Messages, AnsiOf(Edit1->text()), TCP1, *this);
}

QString TForm1::PanelText(int panel) const {
    return FPanels.at(static_cast<std::size_t>(panel))->text();
}

void TForm1::SetLocaleInfo(const TLocaleInfo& locale) {
    FLocale = locale;
    FLocale.ApplyToLibrary();
}

int TForm1::PollInterval() {
    // Value() reads the typed text, so a number still being edited counts, clamped to 1..999, and
    // non-numeric text gives 1.
    return SpinEdit1->Value();
}

void TForm1::SetTimerEnabled(bool enabled) {
    Timer1->SetEnabled(enabled);
}

void TForm1::SetPollButtonEnabled(bool enabled) {
    Button1->setEnabled(enabled);
}

void TForm1::ShowStatus(TStatusPanel panel, const std::string& text) {
    FPanels.at(static_cast<std::size_t>(panel))->setText(QString::fromStdString(text));
}

void TForm1::PumpMessages() {
    // The status bar is repainted at once, then pending events run, so status texts appear during
    // a long poll or send; those events can include timer ticks and clicks.
    StatusBar1->repaint();
    QCoreApplication::processEvents();
}

} // namespace lumatick
