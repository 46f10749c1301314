#include "diagnostics/DebugChannel.h"

#include "core/Conversions.h"
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

DebugChannel::DebugChannel(const ConsoleConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_udpsDebug([this](const QByteArray& datagram, const QHostAddress&,
                         quint16) { udpsDebugUDPRead(datagram); },
                  this) {}

void DebugChannel::open() {
    m_udpsDebug.listen(m_config.debugPort, QAbstractSocket::DontShareAddress);
}

void DebugChannel::close() {
    m_udpsDebug.close();
}

QString DebugChannel::fileName() const {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                         QStringLiteral(".txt");
    return QDir(m_config.currentDirOrDefault()).filePath(name);
}

void DebugChannel::udpsDebugUDPRead(const QByteArray& datagram) {
    const QString text = DecodeAscii(datagram);
    if (text == QLatin1String(" "))
        return;
    Log2NewFile(text);
}

void DebugChannel::Log2NewFile(const QString& ALine) {
    try {
        const QString stamp = m_config.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        AppendLineToFile(fileName(), stamp + QLatin1Char(' ') + ALine);
    } catch (...) {
        // the debug file is best effort: a lost line is not worth a message
    }
}
