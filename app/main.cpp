// Lumatick: one window that polls a message workbook and rotates its sheets onto an LED sign.
#include "app/main_u.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    // Writes to a sign that went away must fail as errors, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    lumatick::TForm1 form;
    form.show();
    return QApplication::exec();
}
