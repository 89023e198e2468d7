// The sign emulator as a child process: started on 127.0.0.1 port 0, its output read line by
// line with a time bound.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lumatick::test {

class TSignsimProcess {
public:
    explicit TSignsimProcess(QStringList extraArgs = {}) {
        process_.setProgram(QStringLiteral(LUMATICK_SIGNSIM));
        extraArgs << QStringLiteral("127.0.0.1:0");
        process_.setArguments(extraArgs);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            return;
        }
        const QStringList first = WaitForLines(1);
        if (!first.isEmpty() && first[0].startsWith(QStringLiteral("listening on 127.0.0.1:"))) {
            port_ = first[0].section(u':', -1).toInt();
        }
        lines_.clear();
    }
    ~TSignsimProcess() { Stop(); }
    TSignsimProcess(const TSignsimProcess&) = delete;
    TSignsimProcess& operator=(const TSignsimProcess&) = delete;

    int Port() const { return port_; }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    // Output lines so far, waiting until there are at least count of them or timeoutMs passed.
    QStringList WaitForLines(int count, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (process_.canReadLine()) {
                lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
            }
            if (lines_.size() >= count || deadline.hasExpired() ||
                process_.state() != QProcess::Running) {
                return lines_;
            }
            process_.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // Waits for a line that starts with the prefix (for example "connection 2 closed").
    QStringList WaitForLineStarting(const QString& prefix, int timeoutMs = 10000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (const QString& line : lines_) {
                if (line.startsWith(prefix)) {
                    return lines_;
                }
            }
            if (deadline.hasExpired() || process_.state() != QProcess::Running) {
                return lines_;
            }
            WaitForLines(static_cast<int>(lines_.size()) + 1,
                         static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // SIGTERM, then the exit code (or -1 when it did not end cleanly in time).
    int Stop() {
        if (process_.state() == QProcess::NotRunning) {
            return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        }
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QStringList lines_;
    int port_ = 0;
};

} // namespace lumatick::test
