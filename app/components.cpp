// Component stand-ins.
#include "app/components.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace lumatick {

TJvFilenameEdit::TJvFilenameEdit(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FEdit);
    layout->addWidget(FButton);
    FButton->setText(QStringLiteral("..."));
    FButton->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(FEdit);
    connect(FButton, &QToolButton::clicked, this, &TJvFilenameEdit::Browse);
}

QString TJvFilenameEdit::FileName() const {
    return FEdit->text();
}

void TJvFilenameEdit::SetFileName(const QString& fileName) {
    FEdit->setText(fileName);
}

void TJvFilenameEdit::Browse() {
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile); // the path and the file must exist
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setNameFilters(Filters);
    const QFileInfo current(FileName());
    if (!FileName().isEmpty()) {
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        SetFileName(dialog.selectedFiles().front());
    }
}

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(1, 999);
    setValue(20);
    lineEdit()->setMaxLength(3);
}

int TSpinEdit::Value() const {
    const QString text = cleanText().trimmed();
    bool ok = false;
    const int typed = text.toInt(&ok, 10);
    return ok ? std::clamp(typed, 1, 999) : 1;
}

void TSpinEdit::SetValue(int value) {
    setValue(std::clamp(value, 1, 999));
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    // The base class corrects text it cannot accept (empty, 0, "abc") by putting the previous
    // value back; read what was typed first so that the field is clamped instead.
    const int typed = Value();
    QSpinBox::focusOutEvent(event);
    SetValue(typed);
}

TTimer::TTimer(QObject* parent) : QObject(parent) {
    FTimer.setInterval(1000);
    // The schedule counts seconds in ticks; a coarse timer may stretch each one by up to 5%.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == FTimer.isActive()) {
        return;
    }
    if (enabled) {
        FTimer.start();
    } else {
        FTimer.stop();
    }
}

} // namespace lumatick
