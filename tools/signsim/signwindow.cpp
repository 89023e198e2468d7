// The sign emulator's window.
#include "tools/signsim/signwindow.h"

#include "xls/base/codepage.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace signsim {
namespace {

const QColor kLit(255, 170, 0);
const QColor kUnlit(52, 30, 0);

} // namespace

// Each byte becomes one QChar through xls::AnsiCharToWide, so the text is exactly as long as the
// input; the reserve avoids regrowth.
QString AnsiToQString(std::string_view ansi) {
    QString text;
    text.reserve(static_cast<qsizetype>(ansi.size()));
    for (char c : ansi) {
        text += QChar(xls::AnsiCharToWide(static_cast<unsigned char>(c)));
    }
    return text;
}

TLedPanel::TLedPanel(int rows, int columns, double speed, QWidget* parent)
    : QWidget(parent), FRows(rows), FColumns(columns), FSpeed(speed), FTimer(new QTimer(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // paintEvent fills the whole rectangle black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FSince.start();
    // By default the scroll clock counts milliseconds since this panel was built; SetClock can
    // replace it.
    FClock = [this] { return FSince.elapsed(); };
    // Looked at more often than the LEDs move, repainted only when they have.
    FTimer->setTimerType(Qt::PreciseTimer);
    // At the default 32 LEDs a second the position moves about every 31 ms, so most 10 ms ticks
    // repaint nothing.
    FTimer->setInterval(10);
    connect(FTimer, &QTimer::timeout, this, &TLedPanel::AdvanceScroll);
    FTimer->start();
}

void TLedPanel::StartProgram() {
    FProgram.clear();
    // Restarting the clock puts the position at 0, where FrameAt lights nothing and the first
    // strip has yet to enter at the right.
    FStart = FClock();
    update();
}

void TLedPanel::AddMessage(const QString& text) {
    // Each message is rendered once, here, at the panel's row count; painting only slices the
    // stored strips.
    FProgram.push_back(RenderText(text, FRows));
    update();
}

void TLedPanel::SetClock(std::function<std::int64_t()> clock) {
    FClock = std::move(clock);
    FStart = FClock();
    update();
}

std::int64_t TLedPanel::Position() const {
    // Milliseconds since the start become LEDs: 1500 ms at 32 LEDs a second is position 48.
    return ScrollPosition(FClock() - FStart, FSpeed);
}

TLedImage TLedPanel::Frame() const {
    return FrameAt(FProgram, FRows, FColumns, Position());
}

void TLedPanel::AdvanceScroll() {
    // FShownPosition is what paintEvent last drew. It starts at -1, so the first tick repaints if
    // nothing has been drawn yet.
    if (Position() != FShownPosition) {
        update();
    }
}

QSize TLedPanel::sizeHint() const {
    // The LED pitch aims at about 960 pixels of width but stays between 2 and 7. For example, 96
    // columns give 10, which is clamped to 7, so the hint is 672 x 112 for 16 rows.
    const int pitch = std::clamp(960 / FColumns, 2, 7);
    return {FColumns * pitch, FRows * pitch};
}

void TLedPanel::paintEvent(QPaintEvent* /*event*/) {
    // Recorded before drawing, so AdvanceScroll compares against the frame actually shown.
    FShownPosition = Position();
    const TLedImage frame = FrameAt(FProgram, FRows, FColumns, FShownPosition);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The pitch is the largest square cell that fits both ways, dots fill 80% of it, and the grid
    // is centred. For example, 672 x 112 at 96 x 16 gives pitch 7, with dots 5.6 wide inset by
    // 0.7.
    const double pitch = std::min(width() / double(FColumns), height() / double(FRows));
    const double diameter = pitch * 0.8;
    const double left = (width() - pitch * FColumns) / 2 + (pitch - diameter) / 2;
    const double top = (height() - pitch * FRows) / 2 + (pitch - diameter) / 2;
    for (int row = 0; row < FRows; ++row) {
        for (int column = 0; column < FColumns; ++column) {
            painter.setBrush(frame.At(row, column) ? kLit : kUnlit);
            painter.drawEllipse(
                QRectF(left + column * pitch, top + row * pitch, diameter, diameter));
        }
    }
}

TSignWindow::TSignWindow(int rows, int columns, double speed, QString address, QWidget* parent)
    : QWidget(parent), Panel(new TLedPanel(rows, columns, speed, this)), Status(new QLabel(this)),
      FAddress(std::move(address)) {
    setWindowTitle(QStringLiteral("Lumatick sign"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(Panel, 1);
    layout->addWidget(Status);
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ShowStatus();
}

void TSignWindow::ConnectionOpened(int number, const QString& peer) {
    // number is the server's running count, so it is both the newest connection and how many there
    // have been.
    FConnections = number;
    FPeer = peer;
    ShowStatus();
}

void TSignWindow::MessageReceived(int number, const QString& text) {
    // The first message of a connection replaces the program: a sign keeps its last one until
    // a new one arrives, so a connection without messages changes nothing.
    if (number != FProgramConnection) {
        FProgramConnection = number;
        Panel->StartProgram();
    }
    Panel->AddMessage(text);
    FLastMessage = QTime::currentTime();
    ShowStatus();
}

void TSignWindow::GarbageSkipped(std::int64_t bytes) {
    // Garbage adds up over the whole run; nothing here resets it for a new connection.
    FGarbage += bytes;
    ShowStatus();
}

void TSignWindow::ShowStatus() {
    if (FConnections == 0) {
        Status->setText(QStringLiteral("Listening on %1 \u00B7 no connection yet").arg(FAddress));
        return;
    }
    // The message count is the panel's program, which may belong to an earlier connection while
    // the current one has sent nothing.
    QString text = QStringLiteral("Connection %1 from %2 \u00B7 %3 messages shown")
                       .arg(FConnections)
                       .arg(FPeer)
                       .arg(Panel->MessageCount());
    if (FLastMessage.isValid()) {
        text += QStringLiteral(" \u00B7 last at %1").arg(FLastMessage.toString(u"HH:mm:ss"));
    }
    if (FGarbage > 0) {
        text += QStringLiteral(" \u00B7 %1 garbage bytes").arg(FGarbage);
    }
    Status->setText(text);
}

// Text is converted while each callback runs on the server thread, and the QString travels inside
// the queued lambda, so nothing refers back to the server's frame or peer string. OnLine and
// OnClosed stay unset, so lines still go to stdout.
TServerEvents TSignWindow::ServerEvents() {
    TServerEvents events;
    events.OnConnection = [this](int number, const std::string& peer) {
        QMetaObject::invokeMethod(
            this,
            [this, number, text = QString::fromStdString(peer)] { ConnectionOpened(number, text); },
            Qt::QueuedConnection);
    };
    events.OnFrame = [this](int number, const TFrame& frame) {
        QMetaObject::invokeMethod(
            this,
            [this, number, text = AnsiToQString(frame.Text)] { MessageReceived(number, text); },
            Qt::QueuedConnection);
    };
    events.OnGarbage = [this](int, std::size_t bytes) {
        QMetaObject::invokeMethod(
            this, [this, bytes] { GarbageSkipped(static_cast<std::int64_t>(bytes)); },
            Qt::QueuedConnection);
    };
    return events;
}

} // namespace signsim
