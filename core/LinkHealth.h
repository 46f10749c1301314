#pragma once

#include <QElapsedTimer>
#include <QString>
#include <array>

// How well the device is heard: when its last datagram arrived and how many arrived per second
// over the last ten seconds. Counted for every datagram, read only when the operator asks (the
// connection tile's tooltip). UI thread only.
class LinkHealth final {
public:
    static constexpr int kWindowSeconds = 10;

    LinkHealth();

    void noteDatagram() { noteDatagramAt(m_clock.elapsed()); }
    QString describe() const { return describeAt(m_clock.elapsed()); }

    // With an explicit time in milliseconds since the start, for tests.
    void noteDatagramAt(qint64 nowMs);
    QString describeAt(qint64 nowMs) const;

private:
    QElapsedTimer m_clock;
    qint64 m_lastMs = -1;
    std::array<int, kWindowSeconds> m_counts{};
    std::array<qint64, kWindowSeconds> m_secondOf{}; // which second each slot counts
};
