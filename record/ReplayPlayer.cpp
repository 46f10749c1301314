#include "record/ReplayPlayer.h"

ReplayPlayer::ReplayPlayer(std::vector<SampleRow> samples, Feed feed, QObject* parent)
    : QObject(parent)
    , m_samples(std::move(samples))
    , m_feed(std::move(feed)) {
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, &ReplayPlayer::tick);
}

void ReplayPlayer::start() {
    m_base = 0;
    m_clock.start();
    m_timer.start();
    tick();
}

qint64 ReplayPlayer::position() const {
    if (m_paused || !m_clock.isValid())
        return m_base;
    return m_base + m_clock.elapsed() * m_speed;
}

void ReplayPlayer::setSpeed(int factor) {
    if (factor < 1 || factor == m_speed)
        return;
    m_base = position();
    m_clock.restart();
    m_speed = factor;
    Q_EMIT stateChanged();
}

void ReplayPlayer::togglePause() {
    m_base = position();
    m_clock.restart();
    m_paused = !m_paused;
    Q_EMIT stateChanged();
}

void ReplayPlayer::tick() {
    if (atEnd())
        return;
    const qint64 until = m_samples.front().timeMs + position();
    while (!atEnd() && m_samples[m_next].timeMs <= until)
        m_feed(m_samples[m_next++].raw);
    if (atEnd()) {
        m_timer.stop();
        Q_EMIT stateChanged();
        Q_EMIT finished();
    }
}
