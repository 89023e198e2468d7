// Small stand-ins for the window's components: the file-name edit with a browse button, the spin
// edit for the poll interval, and the one-second timer.
#pragma once

#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace lumatick {

// A line edit with a browse button; the button opens a file dialog for an existing file.
class TJvFilenameEdit : public QWidget {
    Q_OBJECT
public:
    explicit TJvFilenameEdit(QWidget* parent);

    QString FileName() const;
    void SetFileName(const QString& fileName);
    QLineEdit* Edit() const { return FEdit; }
    QToolButton* BrowseButton() const { return FButton; }

    QString DefaultExt = QStringLiteral("xls");
    // Description and pattern pairs, the first one chosen at the start.
    QStringList Filters = {QStringLiteral("All files (*)"),
                           QStringLiteral("Excel Workbooks (*.xls *.XLS)")};

private:
    void Browse();

    QLineEdit* FEdit;
    QToolButton* FButton;
};

// The poll interval: 1..999 minutes, default 20, at most three characters.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent);

    // What the field holds right now: the typed number clamped to 1..999; text that is not a
    // whole number reads as 1.
    int Value() const;
    // Clamped to 1..999.
    void SetValue(int value);
    QLineEdit* Edit() const { return lineEdit(); }

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// A timer whose Enabled property can be set to true while it is already running without
// restarting its interval (a restart would make the one-second tick drift).
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* parent);

    bool Enabled() const { return FTimer.isActive(); }
    void SetEnabled(bool enabled);
    int Interval() const { return FTimer.interval(); }

signals:
    void OnTimer();

private:
    QTimer FTimer;
};

} // namespace lumatick
