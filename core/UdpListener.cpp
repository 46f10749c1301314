#include "core/UdpListener.h"

#include "core/Failure.h"
#include "core/LogCategories.h"

#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// A flood must not starve the UI: after this many datagrams the rest waits for the next turn of
// the event loop, where the port, still readable, notifies again.
constexpr int kBatch = 64;
// Room for a burst while the event loop is busy painting or the processor is busy elsewhere: at
// 50,000 datagrams a second about a tenth of a second. The system caps what it grants
// (net.core.rmem_max).
constexpr int kSystemReceiveBuffer = 4 * 1024 * 1024;
} // namespace

struct UdpListener::Batch {
    std::vector<std::array<char, kReceiveBuffer>> buffers{kBatch};
    std::array<iovec, kBatch> pieces{};
    std::array<sockaddr_in, kBatch> senders{};
    std::array<mmsghdr, kBatch> headers{};
};

UdpListener::UdpListener(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    m_rest.setSingleShot(true);
    m_rest.setTimerType(Qt::PreciseTimer);
    m_rest.setInterval(kRestMs);
    connect(&m_rest, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

UdpListener::~UdpListener() {
    close();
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
    m_descriptor = descriptor;
    if (!m_batch)
        m_batch = std::make_unique<Batch>();
    m_notifier = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdpListener::drain);
}

void UdpListener::close() {
    m_rest.stop();
    if (m_notifier) {
        // A handler may close the port while the notifier is delivering its signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_port = 0;
}

// The notifier fires while the port holds datagrams, so a batch cut short is resumed at the next
// turn of the event loop.
void UdpListener::drain() {
    if (m_draining) {
        // Reached again from an event loop that a handler runs (a dialog): the batch's buffers are
        // still being read, so the port waits until the handler has returned.
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_heldForHandler = true;
        return;
    }
    if (!isListening())
        return;
    m_draining = true;
    const auto done = qScopeGuard([this] {
        m_draining = false;
        if (std::exchange(m_heldForHandler, false) && m_notifier && !m_rest.isActive())
            m_notifier->setEnabled(true);
    });
    const bool busy = m_sinceBatch.isValid() && m_sinceBatch.elapsed() < kBusyGapMs;
    m_sinceBatch.start();
    Batch& batch = *m_batch;
    for (int i = 0; i < kBatch; ++i) {
        batch.pieces[std::size_t(i)] = {batch.buffers[std::size_t(i)].data(),
                                        std::size_t(kReceiveBuffer)};
        msghdr& header = batch.headers[std::size_t(i)].msg_hdr;
        header = {};
        header.msg_name = &batch.senders[std::size_t(i)];
        header.msg_namelen = sizeof(sockaddr_in);
        header.msg_iov = &batch.pieces[std::size_t(i)];
        header.msg_iovlen = 1;
    }
    int count = 0;
    do {
        count = ::recvmmsg(m_descriptor, batch.headers.data(), kBatch, MSG_DONTWAIT, nullptr);
    } while (count < 0 && errno == EINTR);
    if (count <= 0)
        return; // nothing there after all, or an error the next notification will meet again

    // The port may be closed by a handler (the window closing): what is left of the batch is
    // then dropped, as the system would have dropped it.
    for (int i = 0; i < count && isListening(); ++i) {
        const mmsghdr& received = batch.headers[std::size_t(i)];
        if ((received.msg_hdr.msg_flags & MSG_TRUNC) != 0)
            continue; // too long: dropped unseen
        const sockaddr_in& from = batch.senders[std::size_t(i)];
        const QByteArray datagram(batch.buffers[std::size_t(i)].data(),
                                  qsizetype(received.msg_len));
        try {
            m_handler(datagram, QHostAddress(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
        } catch (const std::exception& e) {
            // A failure ends the handling of that datagram only; the listener goes on.
            qCWarning(lcLink) << "datagram on port" << m_port << "not handled:" << e.what();
        } catch (...) {
            qCWarning(lcLink) << "datagram on port" << m_port << "not handled";
        }
    }
    if (m_batchEnd)
        m_batchEnd();
    // A full batch leaves more behind: the notifier fires again at once. A short one emptied the
    // port: from a busy device the next datagrams are left to gather for a moment.
    if (count < kBatch && busy && m_notifier) {
        m_notifier->setEnabled(false);
        m_rest.start();
    }
}
