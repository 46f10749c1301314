// A record written by the first version of the schema, made here by hand, is migrated in place:
// its rows stay as they were and gain the columns the history reads.
#include "tests/record/RecordTestSupport.h"

#include <QDir>
#include <sqlite3.h>

namespace {

// Read-write with create makes the file if it is absent, so the test can lay down tables before
// any recorder touches it.
std::unique_ptr<SqliteConnection> OpenByHand(const QString& path) {
    return SqliteConnection::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
}

TEST_F(RecordFixture, TheFirstSchemaIsMigratedInPlace) {
    // The record's folder is made by hand, since nothing else exists yet when the old database is
    // created at path().
    QDir().mkpath(QDir(config.documentsDir).filePath(QStringLiteral("Calidra")));
    {
        // The block closes this connection before the recorder opens the same file.
        const auto db = OpenByHand(path());
        ASSERT_TRUE(db);
        // The first schema has one preparation, two samples with temperatures 41.5 and 43.0 (the
        // second with alarm code 4), and one alarm event. Its tables have no column for the
        // preparation kind or the event origin. Each statement is asserted and shown if it fails.
        for (const char* statement : {
                 "CREATE TABLE schema_version(version INTEGER NOT NULL)",
                 "INSERT INTO schema_version(version) VALUES (1)",
                 "CREATE TABLE preparations(id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                 "device_name TEXT NOT NULL DEFAULT '', device_address TEXT NOT NULL DEFAULT '', "
                 "started_ms INTEGER NOT NULL, ended_ms INTEGER, set_point1 REAL, duration1_s "
                 "INTEGER, set_point2 REAL, duration2_s INTEGER, outcome TEXT)",
                 "CREATE TABLE samples(preparation_id INTEGER NOT NULL, t_ms INTEGER NOT NULL, "
                 "running INTEGER NOT NULL, paused INTEGER NOT NULL, phase INTEGER NOT NULL, "
                 "temperature REAL, set_point REAL NOT NULL, time_left_s INTEGER NOT NULL, heater "
                 "INTEGER NOT NULL, stirrer INTEGER NOT NULL, alarm_code INTEGER NOT NULL, raw "
                 "TEXT NOT NULL)",
                 "CREATE INDEX samples_by_preparation ON samples(preparation_id, t_ms)",
                 "CREATE TABLE events(id INTEGER PRIMARY KEY, preparation_id INTEGER NOT NULL, "
                 "t_ms INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '')",
                 "CREATE INDEX events_by_preparation ON events(preparation_id, t_ms)",
                 "INSERT INTO preparations VALUES (1, 'Vecchio lotto', 'R0', '10.0.0.5', "
                 "1700000000000, 1700000060000, 50, 600, 70, 600, 'stopped')",
                 "INSERT INTO samples VALUES (1, 1700000001000, 1, 0, 1, 41.5, 50, 590, 1, 1, 0, "
                 "'#R 1 041.5 050.0 00590 H1 0000')",
                 "INSERT INTO samples VALUES (1, 1700000002000, 1, 0, 1, 43.0, 50, 589, 1, 1, 4, "
                 "'#R 1 043.0 050.0 00589 H1 0004')",
                 "INSERT INTO events VALUES (1, 1, 1700000002000, 'alarm_raised', '0x0004')",
             })
            ASSERT_TRUE(db->exec(statement, nullptr)) << statement;
    }

    // The console opens it and goes on writing beside the old rows.
    startRecorder();
    onPreparationNamed(QStringLiteral("Nuovo lotto"));
    onStatus(Status(true, 1, 30));
    recorder->drain();
    // An empty log means the migration and the new writes raised nothing for the operator.
    EXPECT_TRUE(log.isEmpty());

    RecordReader reader(path());
    ASSERT_TRUE(reader.isOpen()) << reader.error().toStdString();
    const auto old = reader.preparation(1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name, QStringLiteral("Vecchio lotto"));
    // A row written before the kind existed reads back as Named, and its 'stopped' text as
    // Outcome::Stopped.
    EXPECT_EQ(old->kind, PreparationKind::Named);
    EXPECT_EQ(old->outcome, Outcome::Stopped);
    // The history figures are computed from the old rows: two samples, one alarm event, and a
    // highest temperature of 43.0 from the two readings.
    EXPECT_EQ(old->sampleCount, 2);
    EXPECT_EQ(old->alarms, 1);
    EXPECT_DOUBLE_EQ(*old->highest, 43.0);
    EXPECT_EQ(*old->endMs, 1700000060000);
    EXPECT_EQ(reader.samples(1).back().alarmCode, 4);
    // Events from the first schema come back with an empty origin.
    EXPECT_TRUE(reader.events(1).front().origin.isEmpty());
    EXPECT_TRUE(reader.find(QStringLiteral("Nuovo lotto")));
    const auto check = OpenByHand(path());
    ASSERT_TRUE(check);
    // The stored version was raised to the current one in place, in the same file.
    EXPECT_EQ(RecordSchema::Version(*check), RecordSchema::kVersion);
}

TEST_F(RecordFixture, ANewerSchemaIsNotTouched) {
    QDir().mkpath(QDir(config.documentsDir).filePath(QStringLiteral("Calidra")));
    {
        const auto db = OpenByHand(path());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE schema_version(version INTEGER NOT NULL)", nullptr));
        // Version 9 is treated as newer than the console's; the file is left untouched.
        ASSERT_TRUE(db->exec("INSERT INTO schema_version(version) VALUES (9)", nullptr));
    }
    startRecorder();
    onStatus(Status(true, 1, 30));
    recorder->flush();
    // The refusal reaches the log without a drain, so the test polls until the line arrives.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.isEmpty(); }));
    EXPECT_TRUE(log.front().contains(QStringLiteral("più recente"))) << log.front().toStdString();
    // The reader refuses the newer file as well.
    EXPECT_FALSE(RecordReader(path()).isOpen());
}

} // namespace
