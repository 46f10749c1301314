#pragma once

#include "lan/LabEvent.h"
#include "lan/LabSnapshot.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

// Publishes the console's state and events to an MQTT broker with libmosquitto:
// "<prefix>/state" retained JSON on change at most once per state interval and at least once per
// refresh interval, "<prefix>/event" QoS 1 per event, "<prefix>/online" retained true with false
// as the last will (and on a clean stop).
//
// A broker that is down, slow to resolve or goes away costs the console nothing: a network thread
// of this publisher's own resolves the broker's name, connects, reconnects with back-off and runs
// the library's network loop; results come back to the UI thread through queued calls. That
// thread shares nothing with the console but a small state of its own, so stopping never waits
// for it: a name lookup that hangs finishes later, detached, and touches nothing that is gone.
//
// Bounded whatever the broker does: events wait in a queue of maxQueuedEvents while the broker is
// away (the oldest dropped and counted), and at most maxUnacknowledged messages are ever held by
// the library unacknowledged, counted across reconnections (a broker that accepts and drops the
// connection without acknowledging gets nothing more than that: the library resends what it
// holds). "online" and "state" are never held twice. A message the library refuses is dropped,
// counted and said once per cause. Each change of the connection's state is one operator-log
// line; the password is never logged. Created, used and stopped on the UI thread.
class MqttPublisher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MqttPublisher)

public:
    using Millis = std::chrono::milliseconds;

    struct Settings {
        QString host;
        quint16 port = 1883;
        QString clientId;    // empty: "calidra-<host name>"
        QString topicPrefix; // without the trailing "/", its levels made safe (TopicLevel)
        QString username;
        QString password;
        QString caFile;             // TLS when set
        Millis stateSpacing{1000};  // a changed state at most this often
        Millis stateRefresh{30000}; // the state at least this often
        Millis reconnectMin{1000};  // back-off of the reconnection, doubling
        Millis reconnectMax{30000};
        std::size_t maxQueuedEvents = 1000; // waiting while the broker is away
        int maxUnacknowledged = 100;        // held by the library, not yet acknowledged
        int keepAliveSeconds = 15;
        Millis goodbye{150}; // how long stop() waits for "online" false to leave
        // Topic filters read on the same connection (the lab board's), subscribed on every
        // connection; their messages come as messageArrived().
        QStringList subscriptions;
        qsizetype maxIncomingBytes = 16 * 1024; // a larger message is dropped and counted
        int maxPendingIncoming = 1024;          // handed to this thread and not yet taken
    };
    enum class State { Stopped, Connecting, Connected, Unreachable };

    MqttPublisher(Settings settings, std::function<void(const QString&)> logLine,
                  QObject* parent = nullptr);
    ~MqttPublisher() override;

    void start();
    // "online" false and a clean disconnection when connected; returns within `goodbye` and a
    // little, whatever the broker or its name lookup does.
    void stop();

    // The latest state; published when it differs from the last one sent, spaced.
    void publishState(const std::shared_ptr<const LabSnapshot>& snapshot);
    void publishEvent(const LabEvent& event);

    State state() const { return m_state; }
    // One line for the link's tooltip: "MQTT connesso a host:porta", … with the messages lost so
    // far when there are any. Empty when stopped.
    QString describe() const;
    QString topic(const char* leaf) const;
    // Messages that never reached the library: events pushed out of the full queue, and messages
    // the library refused.
    std::uint64_t droppedMessages() const { return m_dropped; }
    std::uint64_t droppedEvents() const { return m_droppedEvents; }
    std::uint64_t publishedEvents() const { return m_publishedEvents; }
    std::uint64_t publishedStates() const { return m_publishedStates; }
    // Messages the library holds, handed to it and not yet acknowledged by the broker.
    int heldMessages() const { return int(m_held.size()); }
    // Messages of the subscriptions dropped: too large, or too many waiting for this thread.
    std::uint64_t droppedIncoming() const;

    static QString DefaultClientId();
    // The client id a console uses when none is set: DefaultClientId() and a random part, made
    // once and kept in `folder` ("mqtt-client-id", its owner's only), so a host that knows the
    // computer's name cannot take the console's session over, and a restart resumes as itself.
    static QString PersistentClientId(const QString& folder);
    // The CONNECT's maximum packet size for payloads of at most `maxPayloadBytes`.
    static std::uint32_t MaxPacketBytes(qsizetype maxPayloadBytes);
    // `text` as one topic level: "+", "#", "/", NUL, control characters, whitespace and what MQTT
    // does not allow in a topic (non-characters, lone surrogates) become "_".
    static QString TopicLevel(const QString& text);

Q_SIGNALS:
    void stateChanged(MqttPublisher::State state);
    // A message of one of the subscriptions, on the UI thread.
    void messageArrived(const QString& topic, const QByteArray& payload);

private:
    struct Link;
    enum class Kind { Event, State, Online };

    static void Run(const std::shared_ptr<Link>& link);
    static int connectV5(Link& link); // on the network thread

    // On the UI thread, from the network thread.
    void connected(int code);
    void disconnected(int code, const QString& reason);
    void acknowledged(int mid);
    void unreachable(const QString& reason);

    void setState(State state, const QString& reason = {});
    void flush();
    void sendState(bool force);
    bool holds(Kind kind) const;
    bool send(const QString& topic, const QByteArray& payload, bool retain, Kind kind);
    void refused(int code);

    Settings m_settings;
    std::function<void(const QString&)> m_logLine;
    std::shared_ptr<Link> m_link; // null when stopped
    State m_state = State::Stopped;
    QString m_reason;

    std::deque<QByteArray> m_events;      // waiting for the broker, oldest first
    std::unordered_map<int, Kind> m_held; // by message id: held by the library, unacknowledged
    std::set<int> m_refusalsSaid;         // the library's refusal codes said once
    std::uint64_t m_dropped = 0;
    std::uint64_t m_droppedEvents = 0;
    std::uint64_t m_publishedEvents = 0;
    std::uint64_t m_publishedStates = 0;

    std::shared_ptr<const LabSnapshot> m_latest;
    QByteArray m_sentState; // the state JSON last published
    QElapsedTimer m_sinceState;
    QTimer m_stateTimer;
};

Q_DECLARE_METATYPE(MqttPublisher::State)
