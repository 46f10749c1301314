/*
 * Runs Xvfb as a child QProcess and learns the display it picked. start launches it with
 * -displayfd 1, reads standard output until a whole line arrives and turns that number into ":N".
 * When Xvfb does not start or gives no line, start puts the reason in m_error and returns false.
 * The destructor sends SIGTERM first, then SIGKILL if Xvfb has not exited after 3 s.
 */
#include "tests/support/XvfbServer.h"

#include <QDeadlineTimer>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

XvfbServer::XvfbServer() = default;

XvfbServer::~XvfbServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool XvfbServer::start(int width, int height) {
    // -displayfd 1: Xvfb finds a free display and writes its number on standard output.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                     QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(10000);
    // Reads in 100 ms slices. It stops at the first newline, after 10 s, or when Xvfb has exited.
    while (!out.contains('\n') && !deadline.hasExpired() &&
           m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        m_error = QStringLiteral("Xvfb gave no display: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    // trimmed drops the newline, so an output of "1\n" gives ":1".
    m_display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
    return true;
}
