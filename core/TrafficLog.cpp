#include "core/TrafficLog.h"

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
    , m_udpLogFilePath(config.exeDirOrDefault()) {}

void TrafficLog::UDPLog(const QString& txt2log) {
    try {
        m_udpLogFile.clear();
        if (!m_config.replay) // a replay writes no traffic log
            WriteLine(txt2log);
    } catch (...) {
        // A line that cannot be written is lost without a message; the memo still gets it.
    }
    try {
        if (m_memo)
            m_memo->AppendTrafficLine(txt2log, m_maxudpline);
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
