#pragma once

#include "lan/LabEvent.h"
#include "lan/LabSnapshot.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct mosquitto;

// Publishes the console's state and events to an MQTT broker with libmosquitto:
// "<prefix>/state" retained JSON on change at most once per state interval and at least once per
// refresh interval, "<prefix>/event" QoS 1 per event, "<prefix>/online" retained true with false
// as the last will (and on a clean stop).
//
// A broker that is down or goes away costs the console nothing: the library's network thread
// connects, reconnects with back-off and sends; the first connection is asked from a helper
// thread, as it may wait for a name lookup. Results come back to the UI thread through queued
// calls. Events wait in a bounded queue while the broker is away (the oldest dropped and
// counted), and no more than a bounded number of messages are ever handed to the library
// unacknowledged. Each change of the connection's state is one operator-log line; the password
// is never logged. Created, used and stopped on the UI thread.
class MqttPublisher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MqttPublisher)

public:
    using Millis = std::chrono::milliseconds;

    struct Settings {
        QString host;
        quint16 port = 1883;
        QString clientId;    // empty: "calidra-<host name>"
        QString topicPrefix; // without the trailing "/"
        QString username;
        QString password;
        QString caFile;              // TLS when set
        Millis stateSpacing{1000};   // a changed state at most this often
        Millis stateRefresh{30000};  // the state at least this often
        int reconnectMinSeconds = 1; // back-off of the reconnection, doubling
        int reconnectMaxSeconds = 30;
        std::size_t maxQueuedEvents = 1000; // waiting while the broker is away
        int maxUnacknowledged = 100;        // handed to the library, not yet acknowledged
        int keepAliveSeconds = 15;
    };
    enum class State { Stopped, Connecting, Connected, Unreachable };

    MqttPublisher(Settings settings, std::function<void(const QString&)> logLine,
                  QObject* parent = nullptr);
    ~MqttPublisher() override;

    void start();
    // "online" false, a clean disconnection when connected, and the threads ended; bounded.
    void stop();

    // The latest state; published when it differs from the last one sent, spaced.
    void publishState(const std::shared_ptr<const LabSnapshot>& snapshot);
    void publishEvent(const LabEvent& event);

    State state() const { return m_state; }
    // One line for the link's tooltip: "MQTT connesso a host:porta", … Empty when stopped.
    QString describe() const;
    QString topic(const char* leaf) const;
    std::uint64_t droppedEvents() const { return m_dropped; }
    std::uint64_t publishedEvents() const { return m_publishedEvents; }
    std::uint64_t publishedStates() const { return m_publishedStates; }

    static QString DefaultClientId();

Q_SIGNALS:
    void stateChanged(MqttPublisher::State state);

private:
    // On the UI thread, from the library's thread.
    void connected(int code);
    void disconnected(int code);
    void acknowledged();
    void unreachable(const QString& reason);

    void setState(State state, const QString& reason = {});
    void flush();
    void sendState(bool force);
    bool send(const QString& topic, const QByteArray& payload, bool retain);

    Settings m_settings;
    std::function<void(const QString&)> m_logLine;
    mosquitto* m_client = nullptr;
    std::thread m_connector;
    bool m_loopStarted = false;
    State m_state = State::Stopped;
    QString m_reason;

    std::deque<QByteArray> m_events; // waiting for the broker, oldest first
    std::uint64_t m_dropped = 0;
    std::uint64_t m_publishedEvents = 0;
    std::uint64_t m_publishedStates = 0;
    int m_unacknowledged = 0;

    std::shared_ptr<const LabSnapshot> m_latest;
    QByteArray m_sentState; // the state JSON last published
    QElapsedTimer m_sinceState;
    QTimer m_stateTimer;

    std::mutex m_connectorLock; // stop() ends the first connection's retries
    std::condition_variable m_connectorWake;
    bool m_stopping = false;

    std::mutex m_disconnectLock; // the library's thread tells stop() the disconnection went out
    std::condition_variable m_disconnectDone;
    bool m_disconnectSeen = false;
};

Q_DECLARE_METATYPE(MqttPublisher::State)
