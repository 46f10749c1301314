#pragma once

#include "lan/LabBoard.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

// Feeds the lab board from the console's MQTT connection and hands the board, as JSON, to the
// page's server: at most once per spacing after a change, when a reactor goes out of reach by
// silence (checked every second), and unchanged every heartbeat so an open page knows the console
// is still there. UI thread only.
class LabBoardFeed final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabBoardFeed)

public:
    using Millis = std::chrono::milliseconds;
    using Clock = std::function<qint64()>; // milliseconds on a steady clock

    // `root`: the topic root the reactors' topics sit under, without the trailing "/"; empty
    // when they are top-level.
    explicit LabBoardFeed(QString root, QObject* parent = nullptr);

    // The topic filters that bring every reactor's state and online flag.
    QStringList subscriptions() const;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Applies from the next start().
    void setIntervals(Millis spacing, Millis heartbeat);
    void start();
    void stop();

    // A message of the subscriptions, its topic whole.
    void take(const QString& topic, const QByteArray& payload);
    const LabBoard& board() const { return m_board; }
    QByteArray json() const;

    // Applies the topic-root rule: the prefix without its last level.
    static QString RootOf(const QString& topicPrefix);

Q_SIGNALS:
    // The board as JSON, for the page's event stream, and its counts for "/metrics".
    void boardReady(const QByteArray& json, const QByteArray& metrics);

private:
    void publish(bool always);

    QString m_root;
    LabBoard m_board;
    Clock m_clock;
    Millis m_spacing{1000}; // the consoles publish at most once a second
    Millis m_heartbeat{5000};
    QTimer m_changeTimer; // single shot: the spacing after a change
    QTimer m_tick;        // every second: silence makes reactors unreachable
    QByteArray m_sent;
    qint64 m_sentAtMs = 0;
};
