#pragma once

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <functional>

// How well the device is heard: when its last datagram arrived and how many arrived per second
// over the last ten seconds. Counted for every datagram, read only when the operator asks (the
// connection tile's tooltip). UI thread only.
class LinkHealth final {
public:
    static constexpr int kWindowSeconds = 10;

    LinkHealth();

    void noteDatagram() { noteDatagramAt(m_clock.elapsed()); }
    QString describe() const;

    // The same as numbers, for the lab network: milliseconds since the last datagram (-1 before
    // the first), datagrams per second over the window and since the start.
    qint64 lastAgeMs() const { return m_lastMs < 0 ? -1 : m_clock.elapsed() - m_lastMs; }
    double perSecond() const { return perSecondAt(m_clock.elapsed()); }
    quint64 received() const { return m_received; }
    // Datagrams the console had to drop because it could not keep up, since the start.
    void noteDropped(quint64 total) { m_dropped = total; }
    quint64 dropped() const { return m_dropped; }
    // Datagrams dropped because they came from an address that is not the device's.
    void noteStranger() { ++m_strangers; }
    quint64 strangers() const { return m_strangers; }
    // A line added below the description (another link's state), when it says something.
    void setNote(std::function<QString()> note) { m_note = std::move(note); }

    // With an explicit time in milliseconds since the start, for tests.
    void noteDatagramAt(qint64 nowMs);
    QString describeAt(qint64 nowMs) const;
    double perSecondAt(qint64 nowMs) const;

private:
    QElapsedTimer m_clock;
    qint64 m_lastMs = -1;
    quint64 m_received = 0;
    quint64 m_dropped = 0;
    quint64 m_strangers = 0;
    std::function<QString()> m_note;
    std::array<int, kWindowSeconds> m_counts{};
    std::array<qint64, kWindowSeconds> m_secondOf{}; // which second each slot counts
};
