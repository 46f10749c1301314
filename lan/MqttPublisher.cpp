#include "lan/MqttPublisher.h"

#include <QJsonDocument>
#include <QMetaObject>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mutex>

namespace {

constexpr int kQos = 1;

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

MqttPublisher::MqttPublisher(Settings settings, std::function<void(const QString&)> logLine,
                             QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_logLine(std::move(logLine)) {
    qRegisterMetaType<MqttPublisher::State>();
    if (m_settings.clientId.isEmpty())
        m_settings.clientId = DefaultClientId();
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

QString MqttPublisher::topic(const char* leaf) const {
    return m_settings.topicPrefix + QLatin1Char('/') + QLatin1String(leaf);
}

QString MqttPublisher::describe() const {
    const QString where = QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
    switch (m_state) {
    case State::Stopped:
        return {};
    case State::Connecting:
        return QStringLiteral("MQTT in connessione a ") + where;
    case State::Connected:
        return QStringLiteral("MQTT connesso a ") + where;
    case State::Unreachable:
        return QStringLiteral("MQTT non raggiungibile: ") + m_reason;
    }
    return {};
}

void MqttPublisher::start() {
    if (m_client)
        return;
    initLibrary();
    m_client = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    if (!m_client) {
        setState(State::Unreachable, reasonOf(MOSQ_ERR_ERRNO, errno));
        return;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    const QByteArray online = topic("online").toUtf8();
    mosquitto_will_set(m_client, online.constData(), 5, "false", kQos, true);
    if (!m_settings.username.isEmpty())
        mosquitto_username_pw_set(
            m_client, m_settings.username.toUtf8().constData(),
            m_settings.password.isEmpty() ? nullptr : m_settings.password.toUtf8().constData());
    if (!m_settings.caFile.isEmpty()) {
        const int code = mosquitto_tls_set(m_client, m_settings.caFile.toLocal8Bit().constData(),
                                           nullptr, nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(std::exchange(m_client, nullptr));
            setState(State::Unreachable,
                     m_settings.caFile + QStringLiteral(": ") + reasonOf(code, errno));
            return;
        }
    }
    mosquitto_reconnect_delay_set(m_client, unsigned(m_settings.reconnectMinSeconds),
                                  unsigned(m_settings.reconnectMaxSeconds), true);
    // The library calls these on its own thread: each only posts to this object's thread.
    mosquitto_connect_callback_set(m_client, [](mosquitto*, void* self, int code) {
        auto* publisher = static_cast<MqttPublisher*>(self);
        QMetaObject::invokeMethod(
            publisher, [publisher, code] { publisher->connected(code); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_client, [](mosquitto*, void* self, int code) {
        auto* publisher = static_cast<MqttPublisher*>(self);
        {
            const std::lock_guard lock(publisher->m_disconnectLock);
            publisher->m_disconnectSeen = true;
        }
        publisher->m_disconnectDone.notify_all();
        QMetaObject::invokeMethod(
            publisher, [publisher, code] { publisher->disconnected(code); }, Qt::QueuedConnection);
    });
    mosquitto_publish_callback_set(m_client, [](mosquitto*, void* self, int) {
        auto* publisher = static_cast<MqttPublisher*>(self);
        QMetaObject::invokeMethod(
            publisher, [publisher] { publisher->acknowledged(); }, Qt::QueuedConnection);
    });
    setState(State::Connecting);
    m_stateTimer.start();
    // The first connection may wait for a name lookup: asked off the UI thread, again and again
    // with back-off until the broker answers. From then on the library's thread reconnects by
    // itself.
    {
        const std::lock_guard lock(m_connectorLock);
        m_stopping = false;
    }
    m_connector =
        std::thread([this, client = m_client, host = m_settings.host.toUtf8(),
                     port = int(m_settings.port), keepAlive = m_settings.keepAliveSeconds,
                     delay = std::chrono::seconds(m_settings.reconnectMinSeconds),
                     longest = std::chrono::seconds(m_settings.reconnectMaxSeconds)]() mutable {
            for (;;) {
                const int code = mosquitto_connect_async(client, host.constData(), port, keepAlive);
                const int error = errno;
                if (code == MOSQ_ERR_SUCCESS)
                    break;
                const QString reason = reasonOf(code, error);
                QMetaObject::invokeMethod(
                    this, [this, reason] { unreachable(reason); }, Qt::QueuedConnection);
                std::unique_lock lock(m_connectorLock);
                if (m_connectorWake.wait_for(lock, delay, [this] { return m_stopping; }))
                    return;
                delay = std::min(delay * 2, longest);
            }
            mosquitto_loop_start(client);
        });
}

void MqttPublisher::stop() {
    m_stateTimer.stop();
    {
        const std::lock_guard lock(m_connectorLock);
        m_stopping = true;
    }
    m_connectorWake.notify_all();
    if (m_connector.joinable())
        m_connector.join();
    if (!m_client)
        return;
    {
        const std::lock_guard lock(m_disconnectLock);
        m_disconnectSeen = false;
    }
    if (m_state == State::Connected) {
        // Said before leaving, as the last will would say it after a crash.
        send(topic("online"), "false", true);
        mosquitto_disconnect(m_client);
        std::unique_lock lock(m_disconnectLock);
        m_disconnectDone.wait_for(lock, std::chrono::seconds(1),
                                  [this] { return m_disconnectSeen; });
    } else {
        mosquitto_disconnect(m_client); // no reconnection any more
    }
    // Forced: the library's thread may be waiting for a broker that does not answer.
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(std::exchange(m_client, nullptr));
    m_state = State::Stopped;
    m_unacknowledged = 0;
}

void MqttPublisher::publishState(const std::shared_ptr<const LabSnapshot>& snapshot) {
    m_latest = snapshot;
    sendState(false);
}

void MqttPublisher::publishEvent(const LabEvent& event) {
    m_events.push_back(event.toJson());
    while (m_events.size() > m_settings.maxQueuedEvents) {
        m_events.pop_front();
        ++m_dropped;
    }
    flush();
}

void MqttPublisher::connected(int code) {
    if (!m_client)
        return;
    if (code != 0) {
        unreachable(QString::fromUtf8(mosquitto_connack_string(code)));
        return;
    }
    m_unacknowledged = 0; // a new session: what the last one left is the library's to resend
    setState(State::Connected);
    send(topic("online"), "true", true);
    sendState(true);
    flush();
}

void MqttPublisher::disconnected(int code) {
    if (!m_client || code == 0)
        return; // asked for
    setState(State::Unreachable, reasonOf(code, 0));
}

void MqttPublisher::acknowledged() {
    if (m_unacknowledged > 0)
        --m_unacknowledged;
    flush();
}

void MqttPublisher::unreachable(const QString& reason) {
    if (m_client && m_state != State::Connected)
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

void MqttPublisher::flush() {
    const QString eventTopic = topic("event");
    while (m_state == State::Connected && !m_events.empty() &&
           m_unacknowledged < m_settings.maxUnacknowledged) {
        if (!send(eventTopic, m_events.front(), false))
            return;
        m_events.pop_front();
        ++m_publishedEvents;
    }
}

void MqttPublisher::sendState(bool force) {
    if (m_state != State::Connected || !m_latest)
        return;
    const QByteArray json = QJsonDocument(m_latest->toJson(false)).toJson(QJsonDocument::Compact);
    const bool due =
        !m_sinceState.isValid() || m_sinceState.elapsed() >= m_settings.stateRefresh.count();
    if (!force && !due &&
        (json == m_sentState || m_sinceState.elapsed() < m_settings.stateSpacing.count()))
        return; // unchanged, or changed too soon after the last: the timer comes back
    if (m_unacknowledged >= m_settings.maxUnacknowledged)
        return;
    if (send(topic("state"), json, true)) {
        m_sentState = json;
        m_sinceState.restart();
        ++m_publishedStates;
    }
}

bool MqttPublisher::send(const QString& topic, const QByteArray& payload, bool retain) {
    const QByteArray name = topic.toUtf8();
    const int code = mosquitto_publish(m_client, nullptr, name.constData(), int(payload.size()),
                                       payload.constData(), kQos, retain);
    if (code != MOSQ_ERR_SUCCESS)
        return false;
    ++m_unacknowledged;
    return true;
}
