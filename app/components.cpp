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
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addWidget(button_);
    button_->setText(QStringLiteral("..."));
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);
    connect(button_, &QToolButton::clicked, this, &TJvFilenameEdit::Browse);
}

QString TJvFilenameEdit::FileName() const {
    return edit_->text();
}

void TJvFilenameEdit::SetFileName(const QString& fileName) {
    edit_->setText(fileName);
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
    QSpinBox::focusOutEvent(event);
    SetValue(Value());
}

TTimer::TTimer(QObject* parent) : QObject(parent) {
    timer_.setInterval(1000);
    // The schedule counts seconds in ticks; a coarse timer may stretch each one by up to 5%.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TTimer::OnTimer);
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == timer_.isActive()) {
        return;
    }
    if (enabled) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

} // namespace lumatick
