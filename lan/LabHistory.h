#pragma once

#include <QByteArray>
#include <mutex>
#include <vector>

// The last half hour of the process, one point a second, for the page's chart: a ring of fixed
// size, filled on the UI thread and read by the page's server threads. Thread-safe.
class LabHistory final {
public:
    static constexpr int kMinutes = 30;
    static constexpr std::size_t kCapacity = kMinutes * 60;

    struct Point {
        qint64 atMs = 0;
        double temperature = 0; // NaN when the reading failed
        double setPoint = 0;
        int phase = 0;
    };

    void append(const Point& point);
    // The points of the last `minutes` (1 to 30) before `nowMs`, oldest first.
    std::vector<Point> since(int minutes, qint64 nowMs) const;
    // The same as JSON: {"minutes": N, "samples": [{"time_ms", "temperature_celsius", …}]}.
    QByteArray toJson(int minutes, qint64 nowMs) const;

private:
    mutable std::mutex m_lock;
    std::vector<Point> m_points; // a ring once full
    std::size_t m_next = 0;
};
