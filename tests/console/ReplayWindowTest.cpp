// A replay cannot pass for the live console: the band across the top of its window says what is
// shown and when it was recorded, every command button stays disabled whatever the replayed
// messages would enable, and the operator log's lines carry the recorded time.
#include "app/ConsoleSession.h"
#include "console/ReplayProgram.h"
#include "console/TFMain.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"
#include "record/ReplayPlayer.h"
#include "tests/record/RecordTestSupport.h"
#include "tests/support/PreparationFeed.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary tree for the executable, documents, working and settings
// folders, so the records written by record() and read back by ReplayProgram::Load share one
// documentsDir and are removed with the fixture.
class Replay : public ::testing::Test {
protected:
    Replay() {
        // The folders are made before config points at them; QDir::mkpath creates any missing
        // parent as well.
        for (const char* sub : {"exe", "docs", "cwd", "cfg"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        config.exeDir = dir.filePath(QStringLiteral("exe"));
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        config.currentDir = dir.filePath(QStringLiteral("cwd"));
        config.configDir = dir.filePath(QStringLiteral("cfg"));
    }

    // A run recorded in Kathmandu (UTC+05:45, unlike any computer the test may run on): idle,
    // then running, with an alarm, then stopped again.
    void record(const QString& name) {
        // A copy of config whose clock reads m_now, so the recorded times are the fixture's
        // Kathmandu times and not the machine's; config itself keeps its own clock for the replay.
        ConsoleConfig recording = config;
        recording.now = [this] { return m_now; };
        PreparationContext context;
        context.deviceName = QStringLiteral("R1");
        context.setPoint1 = 60;
        context.duration1 = 600;
        Recorder recorder(recording, {});
        PreparationFeed feed(recorder, [this] { return m_now.toMSecsSinceEpoch(); });
        feed.device(context);
        feed.named(name);
        // Forty status messages 250 ms apart cover 10 s: the first flag holds only for i from 3 to
        // 35, the temperature climbs one degree per message from 20.0, and only message 20 carries
        // the 4.
        for (int i = 0; i < 40; ++i) {
            m_now = m_now.addMSecs(250);
            feed.status(Status(i > 2 && i < 36, 1, 20.0f + float(i), i == 20 ? 4 : 0));
        }
        feed.closing();
        // Drained before record() returns, because every test loads the record right after calling
        // it.
        recorder.drain();
    }

    QTemporaryDir dir;
    ConsoleConfig config;
    // m_now is a member, so a second record() in the same test carries on from where the first
    // stopped, 10 s later.
    QDateTime m_now = QDateTime(QDate(2024, 1, 15), QTime(5, 5, 4),
                                QTimeZone(QByteArrayLiteral("Asia/Kathmandu")));
};

TEST_F(Replay, TheWindowSaysItIsAReplayAndCommandsNothing) {
    record(QStringLiteral("Riprodotta"));
    QString error;
    int code = 0;
    const auto program = ReplayProgram::Load(config, QStringLiteral("Riprodotta"), &error, &code);
    ASSERT_TRUE(program) << error.toStdString();
    TestSupport::RecordingLogSink log;
    program->session().log().setSink(&log);
    program->show();
    // At ×60 the 10 s of recorded status play in about a sixth of a second; the speed also appears
    // in the band's text.
    program->player().setSpeed(60);
    program->start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program->player().atEnd(); }));

    QLabel& band = program->band();
    EXPECT_TRUE(band.isVisible());
    // The start is shown in the recording's offset, UTC+05:45, not the machine's, and the band
    // ends with "fine" once the player is at its end.
    EXPECT_TRUE(band.text().startsWith(QStringLiteral(
        "Riproduzione: Riprodotta — 15/01/2024 05:05:04 (ora locale UTC+05:45) — ×60")))
        << band.text().toStdString();
    EXPECT_TRUE(band.text().endsWith(QStringLiteral("fine"))) << band.text().toStdString();
    TFMain& window = program->window();
    // Mapped to the window's coordinates, the band's top edge is at 0, and the central widget
    // begins below its height.
    EXPECT_EQ(band.mapTo(&window, QPoint(0, 0)).y(), 0) << "across the top of the window";
    EXPECT_GE(window.centralWidget()->geometry().top(), band.height()) << "above the layout";

    const QList<QAbstractButton*> buttons = window.findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QAbstractButton* button : buttons) {
        // Each button is forced on and must still read back disabled: in a replay the window keeps
        // every command off however it is enabled.
        button->setEnabled(true); // as the replayed messages or the session would
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }

    program->session().Logga(QStringLiteral("prova"));
    ASSERT_FALSE(log.lines().isEmpty());
    // The log line takes the replayed clock: 05:05:04 plus 40 steps of 250 ms reaches 05:05:14, so
    // it starts with the recorded Monday, 15/01/2024 and "05:05:1".
    EXPECT_TRUE(log.lines().back().startsWith(QStringLiteral("lun 15/01/2024 05:05:1")))
        << log.lines().back().toStdString();
}

TEST_F(Replay, ANameForSeveralRunsOrNoneIsRefused) {
    record(QStringLiteral("Doppia"));
    record(QStringLiteral("Doppia"));
    QString error;
    int code = 0;
    // A name with no recorded run is refused with exit code 2.
    EXPECT_FALSE(ReplayProgram::Load(config, QStringLiteral("Nessuna"), &error, &code));
    EXPECT_EQ(code, 2);
    // Two runs under one name are refused with code 2 as well; the error ends with both ids, in
    // the order RecordReader::matches lists them.
    EXPECT_FALSE(ReplayProgram::Load(config, QStringLiteral("Doppia"), &error, &code));
    EXPECT_EQ(code, 2);
    const QList<PreparationSummary> both =
        RecordReader(RecordSchema::DatabasePath(config.documentsDir))
            .matches(QStringLiteral("Doppia"));
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(error.endsWith(QStringLiteral("%1, %2").arg(both[0].id).arg(both[1].id)))
        << error.toStdString();
    // The second run's id, passed where the name would go, loads it.
    EXPECT_TRUE(ReplayProgram::Load(config, QString::number(both[1].id), &error, &code));
}

} // namespace
