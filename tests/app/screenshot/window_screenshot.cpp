// Saves a picture of the window as the demo shows it: window_screenshot OUT.png WORKBOOK.
// It polls the workbook, sends the first sheet to a sign emulator it starts itself, and grabs the
// window. Not a test; docs/window.png, with the sign emulator's window beside it, comes from
// both_windows.sh.
#include "app/main_u.h"
#include "tests/app/signsim_process.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_screenshot OUT.png WORKBOOK\n");
        return 2;
    }
    QTemporaryDir settingsDir;
    lumatick::test::TSignsimProcess sim;
    lumatick::TForm1 form(settingsDir.filePath(QStringLiteral("lumatick.oxp")));
    form.oxPersist1.ReportError = [](const std::string&) {};
    form.JvFilenameEdit1->SetFileName(
        QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2])));
    form.SpinEdit1->SetValue(1);
    form.Edit1->setText(sim.Address());
    form.show();
    QApplication::processEvents();
    form.Button1Click();
    for (int tick = 0; tick < 3; ++tick) {
        form.Timer1Timer();
    }
    QApplication::processEvents();
    const bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    std::printf("%s\n", sim.WaitForLineStarting(QStringLiteral("connection 1 closed"), 5000)
                            .join(QLatin1Char('\n'))
                            .toUtf8()
                            .constData());
    return saved ? 0 : 1;
}
