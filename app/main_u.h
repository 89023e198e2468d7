// TForm1: the Lumatick window. A thin shell: it owns the controls (named as the components they
// stand for), the schedule state and the message table, forwards the timer tick and the click to
// the schedule, and shows status texts. The decisions live in schedule, poll and send.
#pragma once

#include "app/components.h"
#include "app/conversions.h"
#include "app/messagetable.h"
#include "app/oxpersist.h"
#include "app/schedule.h"
#include "app/tcpclient.h"

#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumatick {

class TForm1 : public QWidget, private TScheduleHost {
    Q_OBJECT
public:
    // settingsPath: the settings file; empty means the one beside the executable.
    explicit TForm1(const QString& settingsPath = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Handlers and operations, as the schedule calls them.
    void Timer1Timer();
    void Button1Click();
    void PollWorkbook() override;
    void SendSheet(int sheet) override;

    // Restores the three settings from the settings file (queued once after construction).
    void LoadSettings();
    // Writes them (when the window is destroyed, after its timer has stopped).
    void SaveSettings();

    QString PanelText(int panel) const;
    void SetLocaleInfo(const TLocaleInfo& locale);

    // Controls, with their component names.
    QLabel* Label1;
    TJvFilenameEdit* JvFilenameEdit1;
    QLabel* Label2;
    TSpinEdit* SpinEdit1;
    QLabel* Label3;
    QLabel* Label4;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QWidget* StatusBar1;
    TTimer* Timer1;
    TTCPClient TCP1;
    TOxPersist oxPersist1;

    // Schedule state and message table, all zero at start.
    TScheduleState Schedule;
    TMessageTable Messages;

private:
    // TScheduleHost
    int PollInterval() override;
    void SetTimerEnabled(bool enabled) override;
    void SetPollButtonEnabled(bool enabled) override;
    void ShowStatus(TStatusPanel panel, const std::string& text) override;
    void PumpMessages() override;

    std::array<QLabel*, 3> FPanels{};
    TLocaleInfo FLocale;
    bool FSaved = false;
};

} // namespace lumatick
