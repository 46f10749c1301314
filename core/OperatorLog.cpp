#include "core/OperatorLog.h"

#include "core/ILogSink.h"

#include <QLocale>
#include <QThread>

OperatorLog::OperatorLog(ConsoleConfig::Clock now, ILogSink* sink, QObject* parent)
    : QObject(parent)
    , m_now(std::move(now))
    , m_sink(sink) {}

QString OperatorLog::FormatTimestamp(const QDateTime& when) {
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(when, QStringLiteral("ddd dd/MM/yyyy HH:mm:ss"));
}

void OperatorLog::Logga(const QString& txt2log) {
    try {
        // The time is taken when the caller speaks, not when the UI thread gets round to it.
        const QString timestamp = FormatTimestamp(m_now());
        if (QThread::currentThread() == thread()) {
            apply(txt2log, timestamp);
        } else {
            QMetaObject::invokeMethod(
                this, [this, txt2log, timestamp] { apply(txt2log, timestamp); },
                Qt::QueuedConnection);
        }
    } catch (...) {
        // Logging must never take its caller down.
    }
}

void OperatorLog::apply(const QString& txt2log, const QString& timestamp) {
    if (txt2log != m_oldlog && m_sink)
        m_sink->AppendLogLine(timestamp + QStringLiteral(" - ") + txt2log);
    if (m_sink)
        m_sink->MoveLogCaretToLineEnd();
    m_oldlog = txt2log;
}
