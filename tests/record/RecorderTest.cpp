// The recorder against a real SQLite file: how preparations start and end, what they hold, the
// day rows of unnamed messages, and a folder that cannot be written.
#include "record/SampleInserter.h"
#include "tests/record/RecordTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace {

// One ending of a run: a name used for the test's label, the steps that end it, and the outcome
// expected on the row and in the End event's detail.
struct EndCase {
    const char* name;
    std::function<void(RecordFixture&)> end;
    QString outcome;
};

// Readable in a failure.
void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class RecorderEnd : public RecordFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RecorderEnd, APreparationEndsAsItHappened) {
    startRecorder();
    onPreparationNamed(QStringLiteral("Lotto 7"));
    onCommand(QStringLiteral("RUN"), CommandOrigin::TimedStep);
    // Eight samples 250 ms apart, with temperatures 25 to 32.
    for (int i = 0; i < 8; ++i) {
        advance(250);
        onStatus(Status(true, 1, 25.0f + i));
    }
    GetParam().end(*this);
    recorder->drain();
    QCoreApplication::processEvents();

    RecordReader reader(path());
    ASSERT_TRUE(reader.isOpen()) << reader.error().toStdString();
    const auto found = reader.find(QStringLiteral("Lotto 7"));
    ASSERT_TRUE(found) << log.join(QLatin1Char('|')).toStdString() << reader.list().size();
    EXPECT_EQ(found->outcome, GetParam().outcome);
    EXPECT_EQ(found->deviceName, QStringLiteral("R1"));
    EXPECT_EQ(found->firmware, QStringLiteral("SIM-0.1.0.0"));
    EXPECT_EQ(found->duration2, 300);
    ASSERT_TRUE(found->highest);
    // The loop's last sample is 25 + 7 = 32; the endings that add a sample bring 33.
    EXPECT_GE(*found->highest, 32.0);
    ASSERT_TRUE(found->endMs);
    // 8 × 250 ms is 2000 ms after the start.
    EXPECT_GE(*found->endMs, found->startMs + 2000);
    EXPECT_EQ(found->utcOffset, m_now.offsetFromUtc());
    const auto samples = reader.samples(found->id);
    ASSERT_GE(samples.size(), 8u);
    EXPECT_EQ(samples.front().raw, StatusText('R', 1, 25.0));
    EXPECT_DOUBLE_EQ(*samples.front().temperature, 25.0);
    const auto events = reader.events(found->id);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, EventKind::Start);
    // Event 1 is the RUN command; the TimedStep origin is stored as "timed-step".
    EXPECT_EQ(events[1].detail, QStringLiteral("RUN"));
    EXPECT_EQ(events[1].origin, QStringLiteral("timed-step"));
    EXPECT_EQ(events.back().kind, EventKind::End);
    EXPECT_EQ(events.back().detail, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RecorderEnd,
    ::testing::Values(EndCase{"PhaseThree",
                              [](RecordFixture& r) {
                                  r.onPhaseChanged(2, 3);
                                  r.onStatus(Status(true, 3, 33));
                              },
                              Outcome::Completed},
                      EndCase{"StopsByItself",
                              [](RecordFixture& r) { r.onStatus(Status(false, 0, 33)); },
                              Outcome::Completed},
                      EndCase{"StopConfirmed", // the stop clears the name, then sends
                              [](RecordFixture& r) {
                                  r.onStatus(Status(true, 1, 33));
                                  // Clearing the name before STOP must not turn the ending into
                                  // Completed.
                                  r.onPreparationNamed(QString());
                                  r.onCommand(QStringLiteral("STOP"), CommandOrigin::Operator);
                              },
                              Outcome::Stopped},
                      EndCase{"LinkLostThenConsoleClosed",
                              [](RecordFixture& r) {
                                  r.onStatus(Status(true, 1, 33));
                                  // A lost link followed by closing ends as DeviceLost, not
                                  // ConsoleClosed.
                                  r.onLinkLost();
                                  r.onClosing();
                              },
                              Outcome::DeviceLost},
                      EndCase{"ConsoleClosed",
                              [](RecordFixture& r) {
                                  r.onStatus(Status(true, 1, 33));
                                  r.onClosing();
                              },
                              Outcome::ConsoleClosed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderEnd, MessagesWithoutANameGoUnderTheDeviceAndTheDay) {
    startRecorder();
    onStatus(Status(false, 0, 21));
    onCommand(QStringLiteral("RUN"), CommandOrigin::Companion);
    onStatus(Status(true, 1, 22));
    onAlarm(0x0004, true);
    recorder->drain();
    // The next day, after a restart of the console: a row of its own; the same day reuses it.
    advance(24 * 3600 * 1000);
    onStatus(Status(true, 1, 23));
    stopRecorder();
    startRecorder();
    // After the restart, this sample joins the same day's row; that row then holds 2 samples.
    onStatus(Status(true, 1, 24));
    stopRecorder();

    RecordReader reader(path());
    const auto all = reader.list();
    // The newest day comes first in the list.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].kind, PreparationKind::Day);
    EXPECT_EQ(all[0].name, QStringLiteral("R1 2024-05-03"));
    EXPECT_EQ(all[0].sampleCount, 2);
    EXPECT_EQ(all[1].name, QStringLiteral("R1 2024-05-02"));
    EXPECT_EQ(all[1].alarms, 1);
    EXPECT_EQ(all[1].sampleCount, 2);
    // The day row's first event is the RUN command from the companion.
    EXPECT_EQ(reader.events(all[1].id).front().origin, QStringLiteral("companion"));
}

TEST_F(RecorderEnd, ASecondRunUnderTheSameNameIsASecondPreparation) {
    startRecorder();
    onPreparationNamed(QStringLiteral("Lotto 8"));
    onStatus(Status(true, 1, 30));
    // The run goes from phase 3 to a stop, which completes it. The running sample 1 s later opens
    // a second preparation under the same name.
    onStatus(Status(true, 3, 31));
    onStatus(Status(true, 3, 31.5f)); // the end phase: nothing new opens
    onStatus(Status(false, 0, 31));
    advance(1000);
    onStatus(Status(true, 1, 32));
    recorder->drain();
    RecordReader reader(path());
    // The lowercase filter still finds both "Lotto 8" rows; the newest, still running, comes
    // first.
    const auto named = reader.list(QStringLiteral("lotto"));
    ASSERT_EQ(named.size(), 2);
    EXPECT_TRUE(named[0].outcome.isEmpty()) << "still running";
    EXPECT_EQ(named[1].outcome, Outcome::Completed);
}

TEST_F(RecorderEnd, AnUnwritableFolderIsSaidOnceAndTheRecordResumes) {
    QDir().mkpath(config.documentsDir);
    QFile blocker(QDir(config.documentsDir).filePath(QStringLiteral("Calidra")));
    // A file where the Calidra folder should be makes every write fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // With these limits, 30 of the 50 samples are dropped and 20 are kept, as the assertions below
    // expect.
    startRecorder(RecordWriter::Limits{20, 100, 10});
    onPreparationNamed(QStringLiteral("Lotto 9"));
    for (int i = 0; i < 50; ++i) {
        onStatus(Status(true, 1, 20.0f + i));
        // There are five flush attempts (i = 0, 10, 20, 30, 40), all failing while the blocker
        // stays.
        if (i % 10 == 0)
            recorder->flush();
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.isEmpty(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder->dropped() == 30; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.size(), 1) << "one line, not one per attempt";
    EXPECT_TRUE(
        log.front().startsWith(QStringLiteral("Registro delle preparazioni non scrivibile: ")))
        << log.front().toStdString();

    // With the blocker gone, a later retry makes the folder. A second log line then reports the
    // recovery and the lost count.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log.back(),
              QStringLiteral("Registro delle preparazioni di nuovo scrivibile (30 righe perse)"));
    recorder->drain();
    RecordReader reader(path());
    const auto found = reader.find(QStringLiteral("Lotto 9"));
    ASSERT_TRUE(found);
    // Samples 30 to 49 are kept, so the last temperature is 20 + 49 = 69.
    EXPECT_EQ(found->sampleCount, 20) << "the newest kept, the oldest dropped";
    EXPECT_DOUBLE_EQ(*reader.samples(found->id).back().temperature, 69.0);
}

// A symbolic link where the record should be (dangling, or to a file elsewhere) is not followed:
// nothing is made where it points, the operator log says so once, and the console goes on.
TEST_F(RecorderEnd, ALinkWhereTheRecordShouldBeIsNotFollowed) {
    const QString folder = QFileInfo(path()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The link at path() points into a folder that exists, at a file that does not yet exist.
    const QString target = dir.filePath(QStringLiteral("altrove/registro.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    ASSERT_TRUE(QFile::link(target, path()));
    startRecorder(RecordWriter::Limits{1000, 1000, 5});
    onPreparationNamed(QStringLiteral("Lotto 10"));
    for (int i = 0; i < 20; ++i) {
        onStatus(Status(true, 1, 20.0f + float(i)));
        recorder->flush(); // one attempt each, and retries in between
        TestSupport::spinFor(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.isEmpty(); }));
    stopRecorder();
    QCoreApplication::processEvents();
    // Twenty failed attempts still produce a single log line.
    ASSERT_EQ(log.size(), 1) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        log.front().startsWith(QStringLiteral("Registro delle preparazioni non scrivibile: ")));
    EXPECT_TRUE(log.front().contains(QStringLiteral("collegamento simbolico")))
        << log.front().toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    // Nothing at all is created beside the target, and the link itself is left as it was.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
}

// What the console had not heard is recorded as not known, never as a zero.
TEST_F(RecorderEnd, WhatIsNotKnownIsRecordedAsNotKnown) {
    // These fields are cleared before `startRecorder`, because the context is read when the feed
    // is told the device.
    context.firmware.clear();
    context.setPoint1.reset();
    context.duration1.reset();
    context.duration2 = 0; // a zero that was heard stays a zero
    context.setPoint2.reset();
    startRecorder();
    onPreparationNamed(QStringLiteral("Lotto 11"));
    onStatus(Status(true, 1, 25));
    onClosing();
    recorder->drain();
    RecordReader reader(path());
    const auto found = reader.find(QStringLiteral("Lotto 11"));
    ASSERT_TRUE(found);
    // A value that was never heard comes back empty, while the duration2 that was heard comes back
    // as a present 0.
    EXPECT_FALSE(found->firmware);
    EXPECT_FALSE(found->setPoint1);
    EXPECT_FALSE(found->duration1);
    EXPECT_FALSE(found->setPoint2);
    ASSERT_TRUE(found->duration2);
    EXPECT_EQ(*found->duration2, 0);
}

} // namespace

// Samples are written several rows to a statement: every count around the statement's size comes
// back whole, in order, with what each row held (a reading that failed stays without a value).
class RecorderSampleCount : public RecordFixture, public ::testing::WithParamInterface<int> {};

TEST_P(RecorderSampleCount, EverySampleComesBackInOrder) {
    const int count = GetParam();
    startRecorder();
    onPreparationNamed(QStringLiteral("Serie"));
    for (int i = 0; i < count; ++i) {
        // Each row is identified by timeLeft = 10000 - i. Every fifth sample (i = 4, 9, …) has no
        // reading, every seventh (i = 6, 13, …) has no text, and the clock moves 1 ms each time.
        StatusSample s = Status(true, 1, float(20 + i));
        s.timeLeft = 10000 - i;
        s.temperatureRead = i % 5 != 4;
        if (i % 7 == 6)
            s.raw.clear(); // a sample without its text is kept with an empty one
        onStatus(s);
        advance(1);
    }
    recorder->drain();
    RecordReader reader(path());
    const auto named = reader.list(QStringLiteral("Serie"));
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named[0].sampleCount, count);
    const std::vector<SampleRow> samples = reader.samples(named[0].id);
    ASSERT_EQ(int(samples.size()), count);
    for (int i = 0; i < count; ++i) {
        const SampleRow& row = samples[std::size_t(i)];
        EXPECT_EQ(row.timeLeft, 10000 - i) << i;
        EXPECT_EQ(row.temperature.has_value(), i % 5 != 4) << i;
        if (row.temperature) {
            EXPECT_DOUBLE_EQ(*row.temperature, 20 + i) << i;
        }
        EXPECT_EQ(row.raw.isEmpty(), i % 7 == 6) << i;
    }
}

// The counts cover one row, one short of a full statement, a full statement, one over, and many
// statements.
INSTANTIATE_TEST_SUITE_P(Record, RecorderSampleCount,
                         ::testing::Values(1, SampleInserter::kRowsPerStatement - 1,
                                           SampleInserter::kRowsPerStatement,
                                           SampleInserter::kRowsPerStatement + 1, 200));
