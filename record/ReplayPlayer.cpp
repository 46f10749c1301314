/*
 * Replays recorded samples on a 40 ms timer: position() turns elapsed wall time times the speed
 * into recorded milliseconds since the first sample, and each tick feeds every sample stamped at
 * or before the first sample's time plus that position. Speed changes and pauses fold the current
 * position into m_base and restart the clock, so the position runs on without a jump.
 */
#include "record/ReplayPlayer.h"

#include "record/RecordFormat.h"

#include <algorithm>
#include <limits>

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
    // An immediate tick feeds the messages stamped at the first sample's time without waiting 40
    // ms.
    tick();
}

qint64 ReplayPlayer::position() const {
    if (m_paused || !m_clock.isValid())
        return m_base;
    return m_base + m_clock.elapsed() * m_speed;
}

qint64 ReplayPlayer::recordedNowMs() const {
    if (m_samples.empty())
        return 0;
    const qint64 first = m_samples.front().timeMs;
    const qint64 last = m_samples.back().timeMs;
    // The position never passes the last message; the recorded times are checked for order.
    return first + std::clamp<qint64>(position(), 0, RecordFormat::Span(first, last).value_or(0));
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
    qint64 until = 0;
    // On overflow the limit saturates instead of wrapping negative, so every remaining sample is
    // fed.
    if (__builtin_add_overflow(m_samples.front().timeMs, position(), &until))
        until = std::numeric_limits<qint64>::max();
    while (!atEnd() && m_samples[m_next].timeMs <= until)
        m_feed(m_samples[m_next++].raw);
    if (atEnd()) {
        m_timer.stop();
        Q_EMIT stateChanged();
        Q_EMIT finished();
    }
}
