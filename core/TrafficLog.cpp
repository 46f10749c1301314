#include "core/TrafficLog.h"

#include "core/ControlCharacters.h"
#include "core/ITrafficMemo.h"
#include "core/PreparationFolder.h"
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    , m_udpLogFilePath(config.exeDirOrDefault()) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(0);
    connect(&m_flushTimer, &QTimer::timeout, this, &TrafficLog::flush);
}

TrafficLog::~TrafficLog() {
    flush();
}

void TrafficLog::flush() {
    m_flushTimer.stop();
    m_appender.flush(); // a write that fails loses its lines without a message, as one line's
}

void TrafficLog::UDPLog(const QString& txt2log) {
    // One datagram is one line: a CR LF inside it would make a line of its own in the file.
    const QString line = EscapeControlCharacters(txt2log);
    try {
        m_udpLogFile.clear();
        if (!m_config.replay) // a replay writes no traffic log
            WriteLine(line);
    } catch (...) {
        // A line that cannot be written is lost without a message; the memo still gets it.
    }
    try {
        if (m_memo)
            m_memo->AppendTrafficLine(line);
    } catch (...) {
    }
}

void TrafficLog::WriteLine(const QString& txt2log) {
    const QString preparation = m_preparationName ? m_preparationName() : QString();
    if (preparation.isEmpty()) {
        // The process never changes its current folder, so the path holds until the name changes.
        if (m_fallbackFile.isEmpty())
            m_fallbackFile = QDir(m_config.currentDirOrDefault()).filePath(m_udpLogFileName);
        m_appender.append(m_fallbackFile, txt2log);
    } else {
        const qint64 nowMs = m_config.now.msecsSinceEpoch();
        if (preparation != m_dayPreparation || nowMs < m_dayFromMs || nowMs >= m_dayUntilMs)
            resolveDayFile(preparation, nowMs);
        if (m_dayFile.isEmpty())
            return; // no documents folder: a relative path would land in whatever folder is current
        m_udpLogFile = m_dayFile;
        if (!m_dayFolderReady && nowMs >= m_dayFolderRetryMs) {
            QDir().mkpath(QFileInfo(m_dayFile).path());
            m_dayFolderReady = QFileInfo(QFileInfo(m_dayFile).path()).isDir();
            m_dayFolderRetryMs = nowMs + 1000;
        }
        if (!m_dayFolderReady)
            return;
        m_appender.append(m_dayFile, txt2log.mid(kPrefixLength));
    }
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TrafficLog::resolveDayFile(const QString& preparation, qint64 nowMs) {
    m_dayPreparation = preparation;
    m_dayFolderReady = false;
    m_dayFolderRetryMs = nowMs;
    QDateTime midnight = m_config.now();
    const QDate date = midnight.date();
    midnight.setTime(QTime(0, 0)); // in the clock's own time zone
    m_dayFromMs = midnight.toMSecsSinceEpoch();
    m_dayUntilMs = midnight.addDays(1).toMSecsSinceEpoch();
    const QString documents = m_config.documentsDirOrDefault();
    if (documents.isEmpty()) {
        m_dayFile.clear();
        return;
    }
    const QString folder =
        QDir(documents).filePath(QStringLiteral("Calidra/") + PreparationFolderName(preparation));
    m_dayFile = folder + QLatin1Char('/') + date.toString(QStringLiteral("yyyyMMdd")) +
                QStringLiteral(".log");
}
