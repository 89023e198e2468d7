// The sign emulator as a child process: started on 127.0.0.1 port 0, its output read line by
// line with a time bound.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumatick::test {

class TSignsimProcess {
public:
    explicit TSignsimProcess(
        QStringList extraArgs = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        FProcess.setProcessEnvironment(environment);
        FProcess.setProgram(QStringLiteral(LUMATICK_SIGNSIM));
        extraArgs << QStringLiteral("127.0.0.1:0");
        FProcess.setArguments(extraArgs);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        if (!FProcess.waitForStarted(10000)) {
            return;
        }
        const QStringList first = WaitForLines(1);
        if (!first.isEmpty() && first[0].startsWith(QStringLiteral("listening on 127.0.0.1:"))) {
            FPort = first[0].section(u':', -1).toInt();
        }
        FLines.clear();
    }
    ~TSignsimProcess() { Stop(); }
    TSignsimProcess(const TSignsimProcess&) = delete;
    TSignsimProcess& operator=(const TSignsimProcess&) = delete;

    int Port() const { return FPort; }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }

    // Output lines so far, waiting until there are at least count of them or timeoutMs passed.
    QStringList WaitForLines(int count, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (FProcess.canReadLine()) {
                FLines << QString::fromUtf8(FProcess.readLine()).chopped(1);
            }
            if (FLines.size() >= count || deadline.hasExpired() ||
                FProcess.state() != QProcess::Running) {
                return FLines;
            }
            FProcess.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // Waits for a line that starts with the prefix (for example "connection 2 closed").
    QStringList WaitForLineStarting(const QString& prefix, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (const QString& line : FLines) {
                if (line.startsWith(prefix)) {
                    return FLines;
                }
            }
            if (deadline.hasExpired() || FProcess.state() != QProcess::Running) {
                return FLines;
            }
            WaitForLines(static_cast<int>(FLines.size()) + 1,
                         static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // SIGTERM, then the exit code (or -1 when it did not end cleanly in time).
    int Stop() {
        if (FProcess.state() == QProcess::NotRunning) {
            return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
        }
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
            return -1;
        }
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }

private:
    QProcess FProcess;
    QStringList FLines;
    int FPort = 0;
};

} // namespace lumatick::test
