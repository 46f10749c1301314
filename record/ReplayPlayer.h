#pragma once

#include "record/RecordTypes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

// Plays recorded status messages back at their recorded pace times a speed (×1, ×10, ×60),
// handing each raw text to `feed` (the console's decoder entry). A tick every 40 ms hands over
// every message whose time has come, so ×60 of a 4-message/s record costs a few calls a tick.
// UI thread only.
class ReplayPlayer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReplayPlayer)

public:
    using Feed = std::function<void(const QString&)>;

    ReplayPlayer(std::vector<SampleRow> samples, Feed feed, QObject* parent = nullptr);

    void start();
    void setSpeed(int factor);
    void togglePause();
    int speed() const { return m_speed; }
    bool paused() const { return m_paused; }
    bool atEnd() const { return m_next >= m_samples.size(); }
    std::size_t played() const { return m_next; }
    // Where the replay stands, as the recorded time (ms since the epoch): the log's lines and
    // clocks in a replay say when it happened, not when it is watched.
    qint64 recordedNowMs() const;

Q_SIGNALS:
    void stateChanged(); // speed, pause or the end
    void finished();

private:
    void tick();
    qint64 position() const; // recorded milliseconds since the first message

    std::vector<SampleRow> m_samples;
    Feed m_feed;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_base = 0; // recorded position when the clock last restarted
    std::size_t m_next = 0;
    int m_speed = 1;
    bool m_paused = false;
};
