#include "core/TrafficLog.h"

#include "core/ITrafficMemo.h"
#include "core/PreparationFolder.h"
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

namespace {

constexpr qsizetype kPrefixLength = 5; // "Rcvd=" / "Sent="

QString InitialFallbackFileName() {
    // The executable's name with its last extension replaced, or ".log" appended when it has none.
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
           QStringLiteral(".log");
}

} // namespace

TrafficLog::TrafficLog(const ConsoleConfig& config, PreparationName preparationName,
                       ITrafficMemo* memo, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_preparationName(std::move(preparationName))
    , m_memo(memo)
    , m_udpLogFileName(InitialFallbackFileName())
    , m_udpLogFilePath(config.exeDirOrDefault()) {}

void TrafficLog::UDPLog(const QString& txt2log) {
    try {
        QMutexLocker lock(&m_fileLock);
        m_udpLogFile.clear();
        WriteLine(txt2log);
    } catch (...) {
        // A line that cannot be written is lost without a message; the memo still gets it.
    }
    try {
        HandOverToMemo(txt2log);
    } catch (...) {
    }
}

void TrafficLog::WriteLine(const QString& txt2log) {
    const QString preparation = m_preparationName ? m_preparationName() : QString();
    if (preparation.isEmpty()) {
        m_appender.append(QDir(m_config.currentDirOrDefault()).filePath(m_udpLogFileName), txt2log);
        return;
    }
    const QString documents = m_config.documentsDirOrDefault();
    if (documents.isEmpty())
        return; // no documents folder: a relative path would land in whatever folder is current
    const QString folder =
        QDir(documents).filePath(QStringLiteral("Calidra/") + PreparationFolderName(preparation));
    const QString day = m_config.now().toString(QStringLiteral("yyyyMMdd"));
    m_udpLogFile = folder + QLatin1Char('/') + day + QStringLiteral(".log");
    QDir().mkpath(folder);
    if (QFileInfo(folder).isDir())
        m_appender.append(m_udpLogFile, txt2log.mid(kPrefixLength));
}

void TrafficLog::HandOverToMemo(const QString& line) {
    if (m_memo == nullptr)
        return;
    const bool onUiThread = QThread::currentThread() == thread();
    bool post = false;
    {
        QMutexLocker lock(&m_memoLock);
        m_pendingMemo.push_back(line);
        if (!onUiThread && !m_drainPosted)
            post = m_drainPosted = true;
    }
    // A UI-thread call drains what workers queued before it, so the memo keeps the call order.
    if (onUiThread)
        DrainMemo();
    else if (post)
        QMetaObject::invokeMethod(
            this, [this] { DrainMemo(); }, Qt::QueuedConnection);
}

void TrafficLog::DrainMemo() {
    for (;;) {
        QString line;
        {
            QMutexLocker lock(&m_memoLock);
            if (m_pendingMemo.empty()) {
                m_drainPosted = false;
                return;
            }
            line = std::move(m_pendingMemo.front());
            m_pendingMemo.pop_front();
        }
        m_memo->AppendTrafficLine(line, maxudpline());
    }
}

QString TrafficLog::UDPLogFile() const {
    QMutexLocker lock(&m_fileLock);
    return m_udpLogFile;
}

QString TrafficLog::UDPLogFileName() const {
    QMutexLocker lock(&m_fileLock);
    return m_udpLogFileName;
}

void TrafficLog::SetUDPLogFileName(const QString& fileName) {
    QMutexLocker lock(&m_fileLock);
    m_udpLogFileName = fileName;
}

QString TrafficLog::UDPLogFilePath() const {
    QMutexLocker lock(&m_fileLock);
    return m_udpLogFilePath;
}

void TrafficLog::SetUDPLogFilePath(const QString& filePath) {
    QMutexLocker lock(&m_fileLock);
    m_udpLogFilePath = filePath;
}

int TrafficLog::maxudpline() const {
    return m_maxudpline.load();
}

void TrafficLog::setMaxudpline(int lines) {
    m_maxudpline.store(lines);
}
