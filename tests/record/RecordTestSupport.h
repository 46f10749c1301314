/*
 * Shared support for the record tests: a fixture whose recorder writes into a temporary documents
 * folder and reads time only from `m_now`, which tests move with `advance`. `startRecorder` builds
 * a Recorder that logs into `log`, puts a PreparationFeed in front of it, and gives the feed the
 * device context. The on* helpers just forward to `feed`, so they need `startRecorder` first.
 * `StatusText` and `Status` build a device text and a matching sample, letting tests compare the
 * stored raw text.
 */
#pragma once

// A recorder on a temporary documents folder, a clock the test moves, and status texts in the
// device's own layout.

#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"
#include "tests/support/PreparationFeed.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// "#R 1 025.0 060.0 00600 H1 0000"
inline QString StatusText(char run, int phase, double temperature, double setPoint = 60,
                          int secondsLeft = 600, int alarm = 0) {
    // Fields are zero-padded: temperature and set point to width 5 with one decimal, seconds to 5
    // digits, alarm to 4 hex digits. For example, ('R', 1, 25.0) gives "#R 1 025.0 060.0 00600 H1
    // 0000".
    return QStringLiteral("#%1 %2 %3 %4 %5 H1 %6")
        .arg(QLatin1Char(run))
        .arg(phase)
        .arg(temperature, 5, 'f', 1, QLatin1Char('0'))
        .arg(setPoint, 5, 'f', 1, QLatin1Char('0'))
        .arg(secondsLeft, 5, 10, QLatin1Char('0'))
        .arg(alarm, 4, 16, QLatin1Char('0'));
}

// The set point (60), time left (600) and heater state are fixed. The raw text uses 'R' when
// running and 'S' otherwise, so it always agrees with the fields.
inline StatusSample Status(bool running, int phase, float temperature, qint32 alarm = 0) {
    StatusSample s;
    s.running = running;
    s.phase = phase;
    s.temperature = temperature;
    s.setPoint = 60;
    s.timeLeft = 600;
    s.heater = true;
    s.alarmCode = alarm;
    s.raw = StatusText(running ? 'R' : 'S', phase, temperature, 60, 600, alarm);
    return s;
}

class RecordFixture : public ::testing::Test {
public:
    RecordFixture() {
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        // A 20 ms flush interval keeps waits short. `now` reads `m_now`, so the recorder's clock
        // is the test's clock.
        config.recordFlushInterval = std::chrono::milliseconds(20);
        config.now = [this] { return m_now; };
        context.deviceName = QStringLiteral("R1");
        context.deviceAddress = QStringLiteral("127.0.0.1");
        context.firmware = QStringLiteral("SIM-0.1.0.0");
        context.setPoint1 = 60;
        context.duration1 = 600;
        context.setPoint2 = 80;
        context.duration2 = 300;
    }

    // A recorder as the session has it: behind the preparation tracker, told the device first.
    void startRecorder(RecordWriter::Limits limits = {}) {
        // The old feed, built on the old recorder, is dropped before that recorder is replaced.
        feed.reset();
        recorder = std::make_unique<Recorder>(
            config, [this](const QString& line) { log << line; }, limits);
        feed = std::make_unique<PreparationFeed>(
            *recorder, [this] { return m_now.toMSecsSinceEpoch(); }, config.resumeWindow.count());
        // The device is announced when the feed starts. Tests that change `context` therefore do
        // so before calling `startRecorder`.
        feed->device(context);
    }
    void stopRecorder() {
        // The feed is released before the recorder, in the same order as in `startRecorder`.
        feed.reset();
        recorder.reset();
    }
    void onStatus(const StatusSample& sample) { feed->status(sample); }
    void onCommand(const QString& text, CommandOrigin origin) { feed->command(text, origin); }
    void onAlarm(qint32 bit, bool raised) { feed->alarm(bit, raised); }
    void onLinkLost() { feed->happen(Events::LinkLost{}); }
    void onPhaseChanged(int from, int to) { feed->phase(from, to); }
    void onPreparationNamed(const QString& name) { feed->named(name); }
    void onClosing() { feed->closing(); }
    void advance(qint64 ms) { m_now = m_now.addMSecs(ms); }
    QString path() const { return RecordSchema::DatabasePath(config.documentsDir); }

    QTemporaryDir dir;
    ConsoleConfig config;
    PreparationContext context;
    QStringList log;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<PreparationFeed> feed;
    // The starting local time that the dates and day-row names in the tests are derived from.
    QDateTime m_now = QDateTime(QDate(2024, 5, 2), QTime(14, 30, 0));
};
