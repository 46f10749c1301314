// calidra-history verify recomputes each preparation's chain from the rows as they are stored: an
// intact record is "integro" (exit 0); a changed temperature, a deleted event or a row inserted
// with the sqlite3 tool make it exit 1 naming the first preparation and the time that no longer
// match; a record written before the chain is "non verificabile", not failed; a note added through
// the tool extends the chain and keeps it intact.
#include "record/RecordChain.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

namespace {

struct Tampering {
    const char* name;
    const char* sql; // run with the sqlite3 tool; none for the intact record
    int code;
    QString said; // on standard output for 0, on standard error otherwise
};

void PrintTo(const Tampering& c, std::ostream* out) {
    *out << c.name;
}

class Verify : public History, public ::testing::WithParamInterface<Tampering> {};

TEST_P(Verify, NamesThePreparationAndTimeThatNoLongerMatch) {
    recordLinked(QStringLiteral("Lotto 7"), 30);
    recordLinked(QStringLiteral("Lotto 8"), 30);
    if (GetParam().sql != nullptr) {
        ASSERT_TRUE(sqliteTool(QString::fromUtf8(GetParam().sql))) << GetParam().sql;
    }
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(run.code, GetParam().code) << run.out.toStdString() << run.err.toStdString();
    const QString& said = GetParam().code == 0 ? run.out : run.err;
    EXPECT_TRUE(said.contains(QRegularExpression(GetParam().said)))
        << run.out.toStdString() << run.err.toStdString();
    // The other preparation, untouched, is still intact on its own.
    const ProgramRun other =
        onRecord({QStringLiteral("verify"), QStringLiteral("--preparation"), QStringLiteral("2")});
    EXPECT_EQ(other.code, 0) << other.err.toStdString();
    EXPECT_TRUE(other.out.endsWith(QStringLiteral("\nintegro\n"))) << other.out.toStdString();
}

// Lotto 7 runs from 09:00:00 on, a sample every 250 ms and a transaction a second: its 51st sample
// (09:00:12.750) lies in the link that begins at 09:00:12.250.
INSTANTIATE_TEST_SUITE_P(
    History, Verify,
    ::testing::Values(
        Tampering{"Intact", nullptr, 0,
                  QStringLiteral("^1\tLotto 7\tintegro\t[0-9a-f]{8}( [0-9a-f]{8}){7}\n2\tLotto "
                                 "8\tintegro\t[^\n]+\nintegro\n$")},
        Tampering{
            "ChangedTemperature",
            "UPDATE samples SET temperature = temperature + 0.1 WHERE rowid = (SELECT rowid "
            "FROM samples WHERE preparation_id = 1 ORDER BY rowid LIMIT 1 OFFSET 50)",
            1,
            QStringLiteral("non integro: preparazione \"Lotto 7\" \\(id 1\\) dalle 02/05/2024 "
                           "09:00:12 UTC[+-][0-9:]{5}: valori modificati")},
        Tampering{"DeletedEvent",
                  "DELETE FROM events WHERE preparation_id = 1 AND kind = 'alarm_cleared'", 1,
                  QStringLiteral("preparazione \"Lotto 7\" \\(id 1\\) dalle 02/05/2024 09:00:1[01]"
                                 "[^\n]*righe eliminate")},
        Tampering{"RowInsertedWithTheSqliteTool",
                  "INSERT INTO events(preparation_id, t_ms, kind, detail, origin, author) VALUES "
                  "(1, (SELECT started_ms FROM preparations WHERE id = 1) + 5000, 'note', "
                  "'Tutto regolare', '', 'mrossi')",
                  1,
                  QStringLiteral("preparazione \"Lotto 7\" \\(id 1\\) dalle 02/05/2024 09:00:05"
                                 "[^\n]*righe aggiunte fuori dalla catena")},
        Tampering{"DeletedLink", "DELETE FROM chain WHERE preparation_id = 1 AND seq = 3", 1,
                  QStringLiteral("\"Lotto 7\"[^\n]*anello della catena mancante")}),
    [](const auto& info) { return std::string(info.param.name); });

// A record of the first schema, as a console before the chain left it: read as it is, its
// preparation is "non verificabile", and verify does not fail.
TEST_F(History, ARecordFromBeforeTheChainIsNotVerifiable) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(database()).absolutePath()));
    for (const char* sql :
         {"CREATE TABLE schema_version(version INTEGER NOT NULL)",
          "INSERT INTO schema_version(version) VALUES (1)",
          "CREATE TABLE preparations(id INTEGER PRIMARY KEY, name TEXT NOT NULL, device_name TEXT "
          "NOT NULL DEFAULT '', device_address TEXT NOT NULL DEFAULT '', started_ms INTEGER NOT "
          "NULL, ended_ms INTEGER, set_point1 REAL, duration1_s INTEGER, set_point2 REAL, "
          "duration2_s INTEGER, outcome TEXT)",
          "CREATE TABLE samples(preparation_id INTEGER NOT NULL, t_ms INTEGER NOT NULL, running "
          "INTEGER NOT NULL, paused INTEGER NOT NULL, phase INTEGER NOT NULL, temperature REAL, "
          "set_point REAL NOT NULL, time_left_s INTEGER NOT NULL, heater INTEGER NOT NULL, stirrer "
          "INTEGER NOT NULL, alarm_code INTEGER NOT NULL, raw TEXT NOT NULL)",
          "CREATE TABLE events(id INTEGER PRIMARY KEY, preparation_id INTEGER NOT NULL, t_ms "
          "INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '')",
          "INSERT INTO preparations VALUES (1, 'Vecchio lotto', 'R0', '10.0.0.5', 1700000000000, "
          "1700000060000, 50, 600, 70, 600, 'stopped')",
          "INSERT INTO samples VALUES (1, 1700000001000, 1, 0, 1, 41.5, 50, 590, 1, 1, 0, '#R')"})
        ASSERT_TRUE(sqliteTool(QString::fromUtf8(sql))) << sql;
    const QByteArray before = FileHash(database());
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("1\tVecchio lotto\tnon verificabile\nnon verificabile\n"));
    EXPECT_EQ(FileHash(database()), before) << "verify only reads";
}

TEST_F(History, ANoteThroughTheToolExtendsTheChain) {
    recordLinked(QStringLiteral("Lotto 7"), 10);
    const ProgramRun note = onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                                      QStringLiteral("Lotto 7"), QStringLiteral("--at"),
                                      QStringLiteral("2024-05-02T09:00:04"),
                                      QStringLiteral("Campione"), QStringLiteral("prelevato")});
    ASSERT_EQ(note.code, 0) << note.err.toStdString();
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    RecordReader reader(database());
    const auto check = reader.verify(1);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->state, ChainCheck::State::Intact);
    EXPECT_EQ(check->links, 12) << "ten seconds, the stop, and the note";
    EXPECT_TRUE(run.out.contains(RecordChain::Fingerprint(check->lastHash)));
}

} // namespace
