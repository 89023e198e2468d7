// The sign on screen: a dot-matrix LED panel that scrolls the messages of the last connection
// that brought any, and a status line about the connections.
#pragma once

#include "tools/signsim/ledrender.h"
#include "tools/signsim/server.h"

#include <QElapsedTimer>
#include <QTime>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QLabel;
class QTimer;

namespace signsim {

// Windows-1252 bytes as sent to the sign, as text.
QString AnsiToQString(std::string_view ansi);

// Round amber LEDs on black, the unlit ones faintly visible, as large as the widget allows.
class TLedPanel : public QWidget {
    Q_OBJECT
public:
    TLedPanel(int rows, int columns, double speed, QWidget* parent = nullptr);

    // A new program starts scrolling from an empty panel; messages join it at its end.
    void StartProgram();
    void AddMessage(const QString& text);
    int MessageCount() const { return static_cast<int>(FProgram.size()); }

    // Where the scroll time comes from, in milliseconds (a steady clock unless a test sets one).
    void SetClock(std::function<std::int64_t()> clock);
    // The LEDs lit now.
    TLedImage Frame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t Position() const;
    void AdvanceScroll();

    int FRows;
    int FColumns;
    double FSpeed;
    std::vector<TLedImage> FProgram;
    QElapsedTimer FSince;
    std::function<std::int64_t()> FClock;
    std::int64_t FStart = 0;
    std::int64_t FShownPosition = -1;
    QTimer* FTimer;
};

class TSignWindow : public QWidget {
    Q_OBJECT
public:
    // address: where the server listens, shown until the first connection.
    TSignWindow(int rows, int columns, double speed, QString address, QWidget* parent = nullptr);

    TLedPanel* Panel;
    QLabel* Status;

    // What the server saw, on the window's thread.
    void ConnectionOpened(int number, const QString& peer);
    void MessageReceived(int number, const QString& text);
    void GarbageSkipped(std::int64_t bytes);

    // Callbacks for a server that runs on another thread: each one queues its event to this
    // window, so that a slow or silent peer never holds the window up. The window must outlive
    // the run.
    TServerEvents ServerEvents();

private:
    void ShowStatus();

    QString FAddress;
    int FConnections = 0;
    QString FPeer;
    int FProgramConnection = 0;
    QTime FLastMessage;
    std::int64_t FGarbage = 0;
};

} // namespace signsim
