/*
 * Replaces Qt's message handler so that each message becomes one line on standard error, shaped by
 * Format. A line carries the time, category and severity, or the journal's priority prefix in
 * place of the time when Install found JOURNAL_STREAM. Install sets the flag that Handle reads, so
 * it must run before the messages that should be shaped this way.
 */
#include "core/MaintainerLog.h"

#include <QDateTime>
#include <QtGlobal>
#include <cstdio>

namespace {

bool s_journal = false;

const char* SeverityName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    // Reached only for a value outside the enum, and such a message is named as info.
    return "info";
}

// syslog(3) priorities, as the journal reads them from a "<N>" prefix.
int JournalPriority(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 2;
    }
    return 6;
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray line =
        MaintainerLog::Format(type, context.category, message, s_journal).toUtf8().append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    // Flushed at once so the line is out before a fatal message aborts the process.
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

namespace MaintainerLog {

void Install() {
    s_journal = qEnvironmentVariableIsSet("JOURNAL_STREAM");
    qInstallMessageHandler(Handle);
}

QString Format(QtMsgType type, const char* category, const QString& message, bool journal) {
    QString text = message;
    // One message is one line, whatever it quotes.
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
    // A null or empty category is named "default", e.g. "default warning: ...".
    const QString where = QString::fromLatin1(category && *category ? category : "default");
    const QString body =
        where + QLatin1Char(' ') + QLatin1String(SeverityName(type)) + QLatin1String(": ") + text;
    if (journal)
        return QStringLiteral("<%1>").arg(JournalPriority(type)) + body;
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + body;
}

} // namespace MaintainerLog
