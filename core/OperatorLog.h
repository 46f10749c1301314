#pragma once

#include "core/ConsoleConfig.h"

#include <QObject>
#include <QString>

class ILogSink;

// The operator's running account: one timestamped line per call, consecutive repeats dropped.
// Logga may be called from any thread; the comparison with the previous text and the memo work
// happen on the thread the object lives in (the UI thread), in the order the calls reach it.
class OperatorLog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperatorLog)

public:
    OperatorLog(ConsoleConfig::Clock now, ILogSink* sink, QObject* parent = nullptr);

    // Any thread; never throws.
    void Logga(const QString& txt2log);

    // UI thread.
    void setSink(ILogSink* sink) { m_sink = sink; }
    QString oldlog() const { return m_oldlog; }
    void clearOldlog() { m_oldlog.clear(); }

    static QString FormatTimestamp(const QDateTime& when);

private:
    void apply(const QString& txt2log, const QString& timestamp);

    ConsoleConfig::Clock m_now;
    ILogSink* m_sink;
    QString m_oldlog;
};
