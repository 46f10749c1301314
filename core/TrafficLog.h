#pragma once

#include "core/ConsoleConfig.h"
#include "core/TextFile.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>

class ITrafficMemo;

// Records every datagram exchanged with the device: the memo, the preparation's daily log file
// and, while no preparation is named, the fallback file. Created and living on the UI thread.
class TrafficLog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrafficLog)

public:
    // Thread-safe reader of the current preparation name (empty = none).
    using PreparationName = std::function<QString()>;

    explicit TrafficLog(const ConsoleConfig& config, PreparationName preparationName,
                        ITrafficMemo* memo, QObject* parent = nullptr);

    // Any thread; never throws. txt2log starts with a five-character prefix ("Rcvd=", "Sent=").
    void UDPLog(const QString& txt2log);

    // UI thread: the memo the lines are shown in, once the window exists.
    void setMemo(ITrafficMemo* memo) { m_memo = memo; }

    // Any thread: the preparation log file the latest UDPLog aimed at, empty without a preparation.
    QString UDPLogFile() const;

    // Any thread.
    QString UDPLogFileName() const;
    void SetUDPLogFileName(const QString& fileName);
    QString UDPLogFilePath() const;
    void SetUDPLogFilePath(const QString& filePath);
    int maxudpline() const;
    void setMaxudpline(int lines);

private:
    void WriteLine(const QString& txt2log); // with m_fileLock held
    void HandOverToMemo(const QString& line);
    void DrainMemo(); // UI thread

    const ConsoleConfig m_config;
    const PreparationName m_preparationName;
    ITrafficMemo* m_memo;

    mutable QMutex m_fileLock; // the file steps of UDPLog and the three file properties
    LineAppender m_appender;   // the file a line went to stays open for the next one
    QString m_udpLogFile;
    QString m_udpLogFileName;
    QString m_udpLogFilePath;
    std::atomic<int> m_maxudpline{0};

    // Lines for the memo in call order, whatever thread made the call.
    QMutex m_memoLock;
    std::deque<QString> m_pendingMemo;
    bool m_drainPosted = false;
};
