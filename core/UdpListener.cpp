#include "core/UdpListener.h"

#include "core/Failure.h"
#include "core/LogCategories.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Room for a burst while the reader is kept from the processor for a moment: at 50,000
// datagrams a second about a tenth of a second. The system caps what it grants
// (net.core.rmem_max).
constexpr int kSystemReceiveBuffer = 4 * 1024 * 1024;
} // namespace

UdpListener::UdpListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    m_batch.reserve(kBatch);
}

UdpListener::~UdpListener() {
    close();
}

quint64 UdpListener::dropped() const {
    return m_reader ? m_reader->dropped() : 0;
}

void UdpListener::listen(quint16 port, QAbstractSocket::BindMode mode) {
    close();
    // Qt binds the port, with the sharing the mode asks for and its own words for a failure; the
    // console then reads the socket itself, in batches, through a descriptor of its own.
    QUdpSocket binder;
    binder.setProxy(QNetworkProxy::NoProxy);
    if (!binder.bind(QHostAddress::AnyIPv4, port, mode)) {
        const QString reason = binder.errorString();
        throw Failure(
            QStringLiteral("Impossibile aprire la porta UDP %1: %2").arg(port).arg(reason));
    }
    const int descriptor = ::fcntl(int(binder.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        throw Failure(QStringLiteral("Impossibile aprire la porta UDP %1: %2")
                          .arg(port)
                          .arg(QString::fromLocal8Bit(::strerror(errno))));
    m_port = binder.localPort();
    binder.close(); // the duplicate holds the socket and its binding

    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &kSystemReceiveBuffer,
                 sizeof(kSystemReceiveBuffer));
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    try {
        m_reader = std::make_unique<DatagramReader>(descriptor); // owns the descriptor from here
    } catch (const Failure& failure) {
        m_port = 0;
        throw Failure(QStringLiteral("Impossibile aprire la porta UDP %1: %2")
                          .arg(port)
                          .arg(failure.message()));
    }
    m_reportedDropped = 0;
    m_notifier =
        new QSocketNotifier(qintptr(m_reader->wakeDescriptor()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdpListener::drain);
}

void UdpListener::close() {
    if (m_notifier) {
        // A handler may close the port while the notifier is delivering its signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_reader.reset(); // the reader stopped, the port closed
    m_port = 0;
}

// The notifier fires while the reader holds datagrams; a batch that leaves some behind asks for
// the next turn of the event loop.
void UdpListener::drain() {
    if (m_draining) {
        // Reached again from an event loop that a handler runs (a dialog): the batch is still
        // being handled, so the port waits until the handler has returned. The reader goes on
        // reading meanwhile.
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_heldForHandler = true;
        return;
    }
    if (!isListening())
        return;
    m_draining = true;
    const auto done = qScopeGuard([this] {
        m_batch.clear();
        m_draining = false;
        if (std::exchange(m_heldForHandler, false) && m_notifier)
            m_notifier->setEnabled(true);
    });
    if (m_reader->take(m_batch, kBatch) == 0)
        return;
    if (const quint64 dropped = m_reader->dropped(); dropped != m_reportedDropped) {
        m_reportedDropped = dropped;
        if (m_dropReport)
            m_dropReport(dropped);
    }
    // The port may be closed by a handler (the window closing): what is left of the batch is
    // then dropped, as the system would have dropped it.
    for (std::size_t i = 0; i < m_batch.size() && isListening(); ++i) {
        const ReceivedDatagram& received = m_batch[i];
        try {
            m_handler(received.bytes, QHostAddress(received.senderIpv4), received.senderPort);
        } catch (const std::exception& e) {
            // A failure ends the handling of that datagram only; the listener goes on.
            qCWarning(lcLink) << "datagram on port" << m_port << "not handled:" << e.what();
        } catch (...) {
            qCWarning(lcLink) << "datagram on port" << m_port << "not handled";
        }
    }
    if (m_batchEnd)
        m_batchEnd();
}
