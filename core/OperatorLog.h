#pragma once

#include "core/ConsoleConfig.h"

#include <QObject>
#include <QString>

class ILogSink;

// The operator's running account: one timestamped line per call, consecutive repeats dropped.
// UI thread only: the firmware server's threads reach it through a queued signal.
class OperatorLog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperatorLog)

public:
    OperatorLog(ConsoleConfig::Clock now, ILogSink* sink, QObject* parent = nullptr);

    // Never throws. Control characters in the text (a name from the network) are shown as visible
    // escapes, so one call is one line.
    void Logga(const QString& txt2log);

    void setSink(ILogSink* sink) { m_sink = sink; }
    // The clock its lines are stamped with, which the console's other time-keeping shares.
    const ConsoleConfig::Clock& clock() const { return m_now; }
    QString oldlog() const { return m_oldlog; }
    void clearOldlog() { m_oldlog.clear(); }

    static QString FormatTimestamp(const QDateTime& when);

private:
    ConsoleConfig::Clock m_now;
    ILogSink* m_sink;
    QString m_oldlog;
};
