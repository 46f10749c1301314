/*
 * Listens on the configured debug port and turns each datagram that passes the sender check into a
 * time-stamped line appended to the file that fileName() names. open() and close() bind and
 * release the socket. Reads arrive through the listener's callback into udpsDebugUDPRead, which
 * filters them and hands the text to Log2NewFile. Log2NewFile remembers whether the last write
 * failed, so the operator log hears only about changes.
 */
#include "diagnostics/DebugChannel.h"

#include "core/Conversions.h"
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

DebugChannel::DebugChannel(const ConsoleConfig& config, SenderCheck fromDevice, LogFn log,
                           QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_fromDevice(std::move(fromDevice))
    , m_log(std::move(log))
    , m_udpsDebug([this](const QByteArray& datagram, const QHostAddress& sender,
                         quint16) { udpsDebugUDPRead(datagram, sender); },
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

void DebugChannel::udpsDebugUDPRead(const QByteArray& datagram, const QHostAddress& sender) {
    // With no check set, every sender is accepted.
    if (m_fromDevice && !m_fromDevice(sender))
        return;
    const QString text = DecodeAscii(datagram);
    if (text == QLatin1String(" "))
        return;
    Log2NewFile(text);
}

void DebugChannel::Log2NewFile(const QString& ALine) {
    try {
        const QString stamp = m_config.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const bool written = AppendLineToFile(fileName(), stamp + QLatin1Char(' ') + ALine);
        // These are equal only on a change: a success after a failure, or a failure after a
        // success. For example, if writes were failing and this one succeeds, one line is logged
        // and m_writeFailing is cleared.
        if (written == m_writeFailing && m_log) {
            // Once per change: a full disk must not become one line per datagram.
            m_log(written ? QStringLiteral("File di debug di nuovo scrivibile: ") + fileName()
                          : QStringLiteral("Impossibile scrivere il file di debug: ") + fileName());
        }
        m_writeFailing = !written;
    } catch (...) {
        // the debug file is best effort: a lost line is never a reason to stop
    }
}
