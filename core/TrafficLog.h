#pragma once

#include "core/ConsoleConfig.h"
#include "core/TextFile.h"

#include <QObject>
#include <QString>
#include <functional>

class ITrafficMemo;

// Records every datagram exchanged with the device: the memo, the preparation's daily log file
// and, while no preparation is named, the fallback file. UI thread only.
class TrafficLog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficLog)

public:
    // Reader of the current preparation name (empty = none).
    using PreparationName = std::function<QString()>;

    explicit TrafficLog(const ConsoleConfig& config, PreparationName preparationName,
                        ITrafficMemo* memo, QObject* parent = nullptr);

    // Never throws. txt2log starts with a five-character prefix ("Rcvd=", "Sent=").
    void UDPLog(const QString& txt2log);

    // The memo the lines are shown in, once the window exists.
    void setMemo(ITrafficMemo* memo) { m_memo = memo; }

    // The preparation log file the latest UDPLog aimed at, empty without a preparation.
    QString UDPLogFile() const { return m_udpLogFile; }

    QString UDPLogFileName() const { return m_udpLogFileName; }
    void SetUDPLogFileName(const QString& fileName) { m_udpLogFileName = fileName; }
    QString UDPLogFilePath() const { return m_udpLogFilePath; }
    void SetUDPLogFilePath(const QString& filePath) { m_udpLogFilePath = filePath; }
    int maxudpline() const { return m_maxudpline; }
    void setMaxudpline(int lines) { m_maxudpline = lines; }

private:
    void WriteLine(const QString& txt2log);

    const ConsoleConfig m_config;
    const PreparationName m_preparationName;
    ITrafficMemo* m_memo;

    LineAppender m_appender; // the file a line went to stays open for the next one
    QString m_udpLogFile;
    QString m_udpLogFileName;
    QString m_udpLogFilePath;
    int m_maxudpline = 0;
};
