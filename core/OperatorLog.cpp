/*
 * Writes the operator's log lines to a sink, stamped with the shared clock in Italian.
 */
#include "core/OperatorLog.h"

#include "core/ControlCharacters.h"
#include "core/ILogSink.h"

#include <QLocale>

OperatorLog::OperatorLog(ConsoleConfig::Clock now, ILogSink* sink, QObject* parent)
    : QObject(parent)
    , m_now(std::move(now))
    , m_sink(sink) {}

QString OperatorLog::FormatTimestamp(const QDateTime& when) {
    // Italian day names whatever the system locale, e.g. "lun" for Monday.
    static const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(when, QStringLiteral("ddd dd/MM/yyyy HH:mm:ss"));
}

void OperatorLog::Logga(const QString& txt2log) {
    try {
        // A repeat of the previous text adds no line, but the caret still moves. The text is
        // remembered even with no sink.
        if (txt2log != m_oldlog && m_sink)
            m_sink->AppendLogLine(FormatTimestamp(m_now()) + QStringLiteral(" - ") +
                                  EscapeControlCharacters(txt2log));
        if (m_sink)
            m_sink->MoveLogCaretToLineEnd();
        m_oldlog = txt2log;
    } catch (...) {
        // Logging must never take its caller down.
    }
}
