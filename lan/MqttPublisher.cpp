#include "lan/MqttPublisher.h"

#include "core/LogCategories.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int kQos = 1;
// How long one turn of the network loop may wait for the socket: a message to send (the goodbye
// among them) wakes it at once, so this only bounds how soon a stop is seen while connecting, when
// nobody waits for it.
constexpr int kLoopMs = 500;

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString reasonOf(int code, int error) {
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(error));
    if (code == MOSQ_ERR_CONN_LOST)
        return QStringLiteral("connessione persa");
    return QString::fromUtf8(mosquitto_strerror(code));
}

} // namespace

// What the publisher and its network thread share. The thread owns the library's client and
// destroys it when it ends; the publisher may be gone long before (a name lookup that hangs), so
// the thread reaches it only through `owner`, cleared under the lock when the publisher stops.
struct MqttPublisher::Link {
    using Clock = std::chrono::steady_clock;

    mosquitto* client = nullptr;
    QByteArray host;
    int port = 0;
    int keepAlive = 15;
    Millis reconnectMin{1000};
    Millis reconnectMax{30000};
    bool acknowledgedConnection = false; // the network thread's own: a CONNACK since it last waited
    std::vector<QByteArray> subscriptions;
    qsizetype maxIncomingBytes = 16 * 1024;
    std::uint32_t maxPacketBytes = 0;
    int maxPendingIncoming = 1024;
    std::atomic<int> pendingIncoming{0}; // posted to the publisher's thread, not yet taken
    std::atomic<std::uint64_t> droppedIncoming{0};

    std::mutex lock;
    std::condition_variable wake;
    MqttPublisher* owner = nullptr; // guarded by lock
    bool stopping = false;          // guarded by lock
    bool goodbye = false;           // guarded by lock: "online" false and DISCONNECT are leaving
    Clock::time_point goodbyeUntil; // guarded by lock
    bool finished = false;          // guarded by lock: the client is destroyed

    // Calls `call` with the publisher on its own thread, if there is still a publisher and this is
    // still its link (not one it stopped before starting again).
    template <typename Call>
    void post(Call call) {
        const std::lock_guard guard(lock);
        if (MqttPublisher* target = owner)
            QMetaObject::invokeMethod(
                target,
                [target, self = this, call] {
                    if (target->m_link.get() == self)
                        call(*target);
                },
                Qt::QueuedConnection);
    }
    bool stopNow() {
        const std::lock_guard guard(lock);
        return stopping && (!goodbye || Clock::now() >= goodbyeUntil);
    }
    // Waits `delay` unless a stop comes first; true when stopping.
    bool waitUnlessStopping(Millis delay) {
        std::unique_lock guard(lock);
        return wake.wait_for(guard, delay, [this] { return stopping; });
    }
};

MqttPublisher::MqttPublisher(Settings settings, std::function<void(const QString&)> logLine,
                             QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_logLine(std::move(logLine)) {
    qRegisterMetaType<MqttPublisher::State>();
    if (m_settings.clientId.isEmpty())
        m_settings.clientId = DefaultClientId();
    m_settings.maxUnacknowledged = std::clamp(m_settings.maxUnacknowledged, 1, 65534);
    m_stateTimer.setInterval(m_settings.stateSpacing);
    connect(&m_stateTimer, &QTimer::timeout, this, [this] { sendState(false); });
}

MqttPublisher::~MqttPublisher() {
    stop();
}

QString MqttPublisher::DefaultClientId() {
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = QStringLiteral("console");
    return QStringLiteral("calidra-") + host;
}

QString MqttPublisher::PersistentClientId(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("mqtt-client-id"));
    static const QRegularExpression kept(QRegularExpression::anchoredPattern(
        QStringLiteral("calidra-[A-Za-z0-9._-]{1,40}-[0-9a-f]{16}")));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromLatin1(file.read(128)).trimmed();
        if (kept.match(id).hasMatch())
            return id;
    }
    file.close();
    QString host = DefaultClientId().mid(8).left(40);
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString id = QStringLiteral("calidra-%1-%2")
                           .arg(host)
                           .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    QSaveFile out(path);
    if (!QDir().mkpath(folder) || !out.open(QIODevice::WriteOnly) ||
        out.write(id.toLatin1() + '\n') < 0 || !out.commit() ||
        !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcLan).noquote() << path << "not written: the MQTT client id changes at the next"
                                   << "start";
    return id;
}

QString MqttPublisher::TopicLevel(const QString& text) {
    QString level = text;
    for (qsizetype i = 0; i < level.size(); ++i) {
        const char16_t c = level.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < level.size() && level.at(i + 1).isLowSurrogate()) {
            const char32_t full = QChar::surrogateToUcs4(c, level.at(i + 1).unicode());
            ++i;
            if ((full & 0xFFFE) == 0xFFFE) // U+1FFFE and the like are not characters
                level[i - 1] = level[i] = QLatin1Char('_');
            continue;
        }
        // The library refuses control characters and non-characters in a topic; NUL would end it
        // early; "+", "#" and "/" would make another topic or a filter of it.
        const bool unsafe = c == u'+' || c == u'#' || c == u'/' || c < 0x20 ||
                            (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) ||
                            c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c) ||
                            QChar::isSpace(c);
        if (unsafe)
            level[i] = QLatin1Char('_');
    }
    return level;
}

QString MqttPublisher::topic(const char* leaf) const {
    return m_settings.topicPrefix + QLatin1Char('/') + QLatin1String(leaf);
}

QString MqttPublisher::describe() const {
    const QString where = QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
    QString text;
    switch (m_state) {
    case State::Stopped:
        return {};
    case State::Connecting:
        text = QStringLiteral("MQTT in connessione a ") + where;
        break;
    case State::Connected:
        text = QStringLiteral("MQTT connesso a ") + where;
        break;
    case State::Unreachable:
        text = QStringLiteral("MQTT non raggiungibile: ") + m_reason;
        break;
    }
    if (m_dropped > 0)
        text += QStringLiteral(" (%1 messaggi persi)").arg(m_dropped);
    return text;
}

void MqttPublisher::start() {
    if (m_link)
        return;
    initLibrary();
    auto link = std::make_shared<Link>();
    link->host = m_settings.host.toUtf8();
    link->port = int(m_settings.port);
    link->keepAlive = m_settings.keepAliveSeconds;
    link->reconnectMin = m_settings.reconnectMin;
    link->reconnectMax = std::max(m_settings.reconnectMax, m_settings.reconnectMin);
    for (const QString& filter : m_settings.subscriptions)
        link->subscriptions.push_back(filter.toUtf8());
    link->maxIncomingBytes = m_settings.maxIncomingBytes;
    link->maxPendingIncoming = m_settings.maxPendingIncoming;
    link->maxPacketBytes = MaxPacketBytes(m_settings.maxIncomingBytes);
    mosquitto* client = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, link.get());
    if (!client) {
        setState(State::Unreachable, reasonOf(MOSQ_ERR_ERRNO, errno));
        return;
    }
    // Our own thread runs the network loop while this one publishes.
    mosquitto_threaded_set(client, true);
    // MQTT 5, so the CONNECT can say how large a packet this console takes: the broker then never
    // sends a larger one, where the library would read it whole before any check of ours.
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Everything held is in flight at once, with room for "online" false when stopping.
    mosquitto_int_option(client, MOSQ_OPT_SEND_MAXIMUM, m_settings.maxUnacknowledged + 1);
    const QByteArray online = topic("online").toUtf8();
    mosquitto_will_set(client, online.constData(), 5, "false", kQos, true);
    if (!m_settings.username.isEmpty())
        mosquitto_username_pw_set(
            client, m_settings.username.toUtf8().constData(),
            m_settings.password.isEmpty() ? nullptr : m_settings.password.toUtf8().constData());
    if (!m_settings.caFile.isEmpty()) {
        const int code = mosquitto_tls_set(client, m_settings.caFile.toLocal8Bit().constData(),
                                           nullptr, nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(client);
            setState(State::Unreachable,
                     m_settings.caFile + QStringLiteral(": ") + reasonOf(code, errno));
            return;
        }
    }
    // The library calls these on the network thread: each only posts to this object's thread.
    mosquitto_connect_callback_set(client, [](mosquitto* self, void* data, int code) {
        auto* shared = static_cast<Link*>(data);
        if (code == 0) {
            shared->acknowledgedConnection = true;
            // A clean session forgets them: asked again on every connection.
            for (const QByteArray& filter : shared->subscriptions)
                mosquitto_subscribe(self, nullptr, filter.constData(), kQos);
        }
        shared->post([code](MqttPublisher& publisher) { publisher.connected(code); });
    });
    mosquitto_disconnect_callback_set(client, [](mosquitto*, void* data, int code) {
        const QString reason = reasonOf(code, errno);
        static_cast<Link*>(data)->post(
            [code, reason](MqttPublisher& publisher) { publisher.disconnected(code, reason); });
    });
    mosquitto_publish_callback_set(client, [](mosquitto*, void* data, int mid) {
        static_cast<Link*>(data)->post(
            [mid](MqttPublisher& publisher) { publisher.acknowledged(mid); });
    });
    // Bounded before anything is copied: a message too large, or one more while this thread has
    // not taken what came before, is dropped and counted.
    mosquitto_message_callback_set(
        client, [](mosquitto*, void* data, const mosquitto_message* message) {
            auto* shared = static_cast<Link*>(data);
            if (message->payloadlen < 0 || message->payloadlen > shared->maxIncomingBytes ||
                shared->pendingIncoming.load() >= shared->maxPendingIncoming) {
                ++shared->droppedIncoming;
                return;
            }
            ++shared->pendingIncoming;
            const QString topic = QString::fromUtf8(message->topic);
            const QByteArray payload(static_cast<const char*>(message->payload),
                                     qsizetype(message->payloadlen));
            shared->post([topic, payload](MqttPublisher& publisher) {
                --publisher.m_link->pendingIncoming;
                Q_EMIT publisher.messageArrived(topic, payload);
            });
        });
    link->client = client;
    link->owner = this;
    try {
        std::thread(&MqttPublisher::Run, link).detach();
    } catch (const std::system_error& error) {
        mosquitto_destroy(client);
        setState(State::Unreachable, QString::fromLocal8Bit(error.what()));
        return;
    }
    m_link = link;
    setState(State::Connecting);
    m_stateTimer.start();
}

std::uint32_t MqttPublisher::MaxPacketBytes(qsizetype maxPayloadBytes) {
    // The payload and what goes with it: the fixed header, a topic of the lab's length, the
    // message's properties.
    return std::uint32_t(std::max<qsizetype>(maxPayloadBytes, 0) + 4 * 1024);
}

int MqttPublisher::connectV5(Link& link) {
    // Every connection carries the property: the library's reconnect would not.
    mosquitto_property* properties = nullptr;
    int code = mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                            link.maxPacketBytes);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_connect_bind_v5(link.client, link.host.constData(), link.port,
                                         link.keepAlive, nullptr, properties);
    mosquitto_property_free_all(&properties);
    return code;
}

void MqttPublisher::Run(const std::shared_ptr<Link>& link) {
    mosquitto* const client = link->client;
    Millis delay = link->reconnectMin;
    bool hostSet = false;
    while (!link->stopNow()) {
        // The first connection stores the broker's name; later ones reuse it. Either may wait
        // for a name lookup: nobody waits for this thread.
        const int code = connectV5(*link);
        const int error = errno;
        hostSet = hostSet || (code != MOSQ_ERR_INVAL && code != MOSQ_ERR_NOMEM);
        const auto since = Link::Clock::now();
        if (code == MOSQ_ERR_SUCCESS) {
            while (!link->stopNow() && mosquitto_loop(client, kLoopMs, 1) == MOSQ_ERR_SUCCESS) {
            }
        } else {
            const QString reason = reasonOf(code, error);
            link->post([reason](MqttPublisher& publisher) { publisher.unreachable(reason); });
            if (!hostSet)
                delay = link->reconnectMax; // a configuration the library refuses: no hurry
        }
        // A connection that held for a while starts the back-off afresh; a broker that accepts and
        // drops at once is asked less and less often.
        if (std::exchange(link->acknowledgedConnection, false) &&
            Link::Clock::now() - since >= link->reconnectMax)
            delay = link->reconnectMin;
        if (link->waitUnlessStopping(delay)) {
            // Stopping: what stop() queued ("online" false, DISCONNECT) leaves now, for a moment.
            while (!link->stopNow() && mosquitto_loop(client, kLoopMs, 1) == MOSQ_ERR_SUCCESS) {
            }
            break;
        }
        delay = std::min(delay * 2, link->reconnectMax);
    }
    mosquitto_destroy(client);
    {
        const std::lock_guard guard(link->lock);
        link->finished = true;
    }
    link->wake.notify_all();
}

void MqttPublisher::stop() {
    m_stateTimer.stop();
    if (!m_link)
        return;
    const std::shared_ptr<Link> link = std::exchange(m_link, nullptr);
    {
        const std::lock_guard guard(link->lock);
        link->owner = nullptr; // nothing is posted to this object any more
    }
    const bool goodbye = m_state == State::Connected;
    if (goodbye) {
        // Said before leaving, as the last will would say it after a crash. The client is the
        // network thread's to destroy, and it does not before `stopping` is set below.
        mosquitto_publish(link->client, nullptr, topic("online").toUtf8().constData(), 5, "false",
                          kQos, true);
        mosquitto_disconnect(link->client);
    }
    {
        std::unique_lock guard(link->lock);
        link->stopping = true;
        link->goodbye = goodbye;
        link->goodbyeUntil = Link::Clock::now() + std::chrono::seconds(1);
        link->wake.notify_all();
        // Waiting for the goodbye is bounded; a thread inside a name lookup is not waited for.
        if (goodbye)
            link->wake.wait_for(guard, m_settings.goodbye, [&link] { return link->finished; });
    }
    m_state = State::Stopped;
    m_held.clear();
}

std::uint64_t MqttPublisher::droppedIncoming() const {
    return m_link ? m_link->droppedIncoming.load() : 0;
}

void MqttPublisher::publishState(const std::shared_ptr<const LabSnapshot>& snapshot) {
    m_latest = snapshot;
    sendState(false);
}

void MqttPublisher::publishEvent(const LabEvent& event) {
    m_events.push_back(event.toJson());
    while (m_events.size() > m_settings.maxQueuedEvents) {
        m_events.pop_front();
        ++m_droppedEvents;
        ++m_dropped;
    }
    flush();
}

void MqttPublisher::connected(int code) {
    if (!m_link)
        return;
    if (code != 0) {
        unreachable(QString::fromUtf8(mosquitto_reason_string(code)));
        return;
    }
    setState(State::Connected);
    // What the library held from before is resent by it: nothing is handed to it twice.
    if (!holds(Kind::Online))
        send(topic("online"), "true", true, Kind::Online);
    sendState(true);
    flush();
}

void MqttPublisher::disconnected(int code, const QString& reason) {
    if (!m_link || code == 0)
        return; // asked for
    setState(State::Unreachable, reason);
}

void MqttPublisher::acknowledged(int mid) {
    m_held.erase(mid);
    flush();
    sendState(false);
}

void MqttPublisher::unreachable(const QString& reason) {
    if (m_link && m_state != State::Connected)
        setState(State::Unreachable, reason);
}

void MqttPublisher::setState(State state, const QString& reason) {
    if (state == m_state)
        return;
    m_state = state;
    m_reason = reason;
    if (state == State::Connected)
        m_logLine(
            QStringLiteral("MQTT connesso a %1:%2").arg(m_settings.host).arg(m_settings.port));
    else if (state == State::Unreachable)
        m_logLine(QStringLiteral("MQTT non raggiungibile: ") + reason);
    Q_EMIT stateChanged(state);
}

bool MqttPublisher::holds(Kind kind) const {
    return std::any_of(m_held.begin(), m_held.end(),
                       [kind](const auto& held) { return held.second == kind; });
}

void MqttPublisher::flush() {
    const QString eventTopic = topic("event");
    while (m_state == State::Connected && !m_events.empty() &&
           int(m_held.size()) < m_settings.maxUnacknowledged) {
        if (send(eventTopic, m_events.front(), false, Kind::Event))
            ++m_publishedEvents;
        m_events.pop_front(); // refused: dropped and counted, it would be refused again
    }
}

void MqttPublisher::sendState(bool force) {
    if (m_state != State::Connected || !m_latest)
        return;
    if (holds(Kind::State) || int(m_held.size()) >= m_settings.maxUnacknowledged)
        return; // one state at a time: the next when the broker has taken this one
    const QByteArray json = QJsonDocument(m_latest->toJson(false)).toJson(QJsonDocument::Compact);
    const bool due =
        !m_sinceState.isValid() || m_sinceState.elapsed() >= m_settings.stateRefresh.count();
    if (!force && !due &&
        (json == m_sentState || m_sinceState.elapsed() < m_settings.stateSpacing.count()))
        return; // unchanged, or changed too soon after the last: the timer comes back
    if (send(topic("state"), json, true, Kind::State)) {
        ++m_publishedStates;
        m_sentState = json;
    }
    m_sinceState.restart(); // a refused state is not tried again at once
}

bool MqttPublisher::send(const QString& topic, const QByteArray& payload, bool retain, Kind kind) {
    if (!m_link)
        return false;
    int mid = 0;
    const QByteArray name = topic.toUtf8();
    const int code = mosquitto_publish(m_link->client, &mid, name.constData(), int(payload.size()),
                                       payload.constData(), kQos, retain);
    // A connection lost a moment ago: the library keeps the message and sends it on reconnecting.
    if (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN) {
        m_held.emplace(mid, kind);
        return true;
    }
    refused(code);
    return false;
}

void MqttPublisher::refused(int code) {
    ++m_dropped;
    if (!m_refusalsSaid.insert(code).second)
        return; // said once per cause; the count goes on in the tooltip and the metrics
    const QString reason = QString::fromUtf8(mosquitto_strerror(code));
    qCWarning(lcLan).noquote() << "MQTT publish refused by the library:" << reason
                               << "(topic prefix" << m_settings.topicPrefix << ")";
    m_logLine(QStringLiteral("MQTT: messaggi rifiutati dalla libreria, non pubblicati: ") + reason);
}
