/*
 * Keeps a LabBoard fed from MQTT messages under one topic root and emits it as compact JSON
 * together with its metrics. A single-shot timer spaces publishes after changes. A one-second tick
 * republishes when the JSON has changed, such as when a reactor ages out, or when the heartbeat
 * has run out. Nothing is published until start().
 */
#include "lan/LabBoardFeed.h"

#include <QJsonDocument>

LabBoardFeed::LabBoardFeed(QString root, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_clock([] {
        return qint64(
            std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }) {
    m_changeTimer.setSingleShot(true);
    connect(&m_changeTimer, &QTimer::timeout, this, [this] { publish(false); });
    m_tick.setInterval(std::chrono::seconds(1));
    // With a heartbeat of 5000 ms and the last send at 10000 ms, every tick from 15000 ms on
    // forces a send.
    connect(&m_tick, &QTimer::timeout, this,
            [this] { publish(m_clock() - m_sentAtMs >= m_heartbeat.count()); });
}

QString LabBoardFeed::RootOf(const QString& topicPrefix) {
    const qsizetype slash = topicPrefix.lastIndexOf(QLatin1Char('/'));
    // "lab/r1" gives "lab"; a prefix without a slash gives an empty root.
    return slash < 0 ? QString() : topicPrefix.first(slash);
}

QStringList LabBoardFeed::subscriptions() const {
    const QString base = m_root.isEmpty() ? QString() : m_root + QLatin1Char('/');
    return {base + QStringLiteral("+/state"), base + QStringLiteral("+/online")};
}

void LabBoardFeed::setIntervals(Millis spacing, Millis heartbeat) {
    m_spacing = spacing;
    m_heartbeat = heartbeat;
}

void LabBoardFeed::start() {
    m_tick.start();
    publish(true);
}

void LabBoardFeed::stop() {
    m_tick.stop();
    m_changeTimer.stop();
}

void LabBoardFeed::take(const QString& topic, const QByteArray& payload) {
    const QString base = m_root.isEmpty() ? QString() : m_root + QLatin1Char('/');
    if (!topic.startsWith(base))
        return;
    m_board.take(topic.sliced(base.size()), payload, m_clock());
    // Messages taken before start() are stored but not published; a change during a pending
    // spacing is carried by that same publish.
    if (m_tick.isActive() && !m_changeTimer.isActive())
        m_changeTimer.start(m_spacing);
}

QByteArray LabBoardFeed::json() const {
    return QJsonDocument(m_board.toJson(m_clock())).toJson(QJsonDocument::Compact);
}

void LabBoardFeed::publish(bool always) {
    QByteArray board = json();
    if (!always && board == m_sent)
        return;
    m_sent = std::move(board);
    m_sentAtMs = m_clock();
    Q_EMIT boardReady(m_sent, m_board.toMetrics());
}
