#pragma once

#include "core/ConsoleConfig.h"
#include "core/TextFile.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class ITrafficMemo;

// Records every datagram exchanged with the device: the memo, the preparation's daily log file
// and, while no preparation is named, the fallback file. A device may send thousands of messages a
// second, so the lines of one turn of the event loop are written together when the turn is over
// (and at once when the file changes), and the file's path is worked out when the preparation,
// the day or the file name changes, not for every line. UI thread only.
class TrafficLog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficLog)

public:
    // Reader of the current preparation name (empty = none).
    using PreparationName = std::function<QString()>;

    explicit TrafficLog(const ConsoleConfig& config, PreparationName preparationName,
                        ITrafficMemo* memo, QObject* parent = nullptr);
    ~TrafficLog() override; // what is gathered is written

    // Writes the lines gathered so far now (the session's close, tests).
    void flush();

    // Never throws. txt2log starts with a five-character prefix ("Rcvd=", "Sent="); its control
    // characters are written as visible escapes, so one datagram stays one line.
    void UDPLog(const QString& txt2log);

    // The memo the lines are shown in, once the window exists.
    void setMemo(ITrafficMemo* memo) { m_memo = memo; }

    // The preparation log file the latest UDPLog aimed at, empty without a preparation.
    QString UDPLogFile() const { return m_udpLogFile; }

    QString UDPLogFileName() const { return m_udpLogFileName; }
    void SetUDPLogFileName(const QString& fileName) {
        m_udpLogFileName = fileName;
        m_fallbackFile.clear();
    }
    QString UDPLogFilePath() const { return m_udpLogFilePath; }
    void SetUDPLogFilePath(const QString& filePath) { m_udpLogFilePath = filePath; }

private:
    void WriteLine(const QString& txt2log);
    void resolveDayFile(const QString& preparation, qint64 nowMs);

    const ConsoleConfig m_config;
    const PreparationName m_preparationName;
    ITrafficMemo* m_memo;

    LineAppender m_appender; // the file a line went to stays open for the next one
    QTimer m_flushTimer;     // the end of the turn of the event loop

    // Where lines go, worked out when it may have changed.
    QString m_fallbackFile;   // empty: not worked out yet
    QString m_dayPreparation; // the preparation the day file is for
    QString m_dayFile;        // empty: no documents folder
    qint64 m_dayFromMs = 0;   // the local day the day file is for
    qint64 m_dayUntilMs = 0;
    bool m_dayFolderReady = false;
    qint64 m_dayFolderRetryMs = 0; // a folder that could not be made is tried again after this
    QString m_udpLogFile;
    QString m_udpLogFileName;
    QString m_udpLogFilePath;
};
