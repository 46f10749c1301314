// calidra-history verify recomputes the chain across the file from the rows and fields as they
// are stored: an intact record is "integro" (exit 0); every field a report prints, every row, a
// whole preparation or day row deleted, a cut-off end and a row slipped in below where the chain
// began make it exit 1, each finding named with its preparation and time, then one summing line.
// A record changed and re-chained by a script from the README's definition passes verify alone and
// is found against the anchors kept outside it. A record written before the chain is "non
// verificabile", not failed; one of the earlier per-preparation chain verifies as it did.
#include "record/ChainAnchors.h"
#include "record/RecordChain.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// The fingerprint verify prints for a preparation, empty when it prints none.
QString FingerprintOf(const QString& out, const QString& name) {
    // Matches one verify output line: an id, a tab, the name taken literally through escape(), a
    // tab, a status field without tabs, a tab, then 71 characters of hex digits and spaces. That
    // is eight 8-digit groups joined by seven spaces (8 × 8 + 7 = 71), the form the Intact case
    // spells out. MultilineOption lets ^ and $ match at every line, so the match can fall anywhere
    // in the output.
    const QRegularExpression line(QStringLiteral("^\\d+\\t") + QRegularExpression::escape(name) +
                                      QStringLiteral("\\t[^\\t\\n]+\\t([0-9a-f ]{71})$"),
                                  QRegularExpression::MultilineOption);
    // A failed match gives an empty captured(1). Callers read that as "no fingerprint printed", so
    // a vanished line and a line without a fingerprint look the same.
    return line.match(out).captured(1);
}

// Adds to History a record of three preparations, so there is a row in the middle of the chain and
// a row at its end. DeletedDayRow and CutOffEnd each remove one of them.
class Chained : public History {
protected:
    // Lotto 7 (id 1), then a day row of the reactor heard with no preparation named (id 2), then
    // Lotto 8 (id 3).
    void recordThree() {
        // Lotto 7 comes first, so it takes id 1, which every SQL change in the Verify table aims
        // at.
        recordLinked(QStringLiteral("Lotto 7"), 30);
        {
            // The block ends the recorder's life before Lotto 8 is recorded, so the day row is
            // finished first.
            Recorder recorder(config, {});
            // The clock reads m_now through the captured this, so each step at the next lines
            // moves the time the feed stamps on the status.
            PreparationFeed feed(recorder, [this] { return m_now.toMSecsSinceEpoch(); });
            feed.device(KnownContext());
            // Twelve statuses 250 ms apart span three seconds. i % 4 == 3 drains after the 4th,
            // 8th and 12th status, which is once for each simulated second.
            for (int i = 0; i < 12; ++i) {
                m_now = m_now.addMSecs(250);
                feed.status(Status(false, 0, 20));
                if (i % 4 == 3)
                    recorder.drain();
            }
            // One more drain before the recorder goes out of scope, so whatever the loop queued
            // after its last drain is written too.
            recorder.drain();
        }
        recordLinked(QStringLiteral("Lotto 8"), 30);
    }
};

// One row of the parameter table: a change to the file and what verify must print after it.
struct Tampering {
    const char* name;
    // nullptr sends the test down its early-return branch, which only checks the untouched output.
    const char* sql;                // run with the sqlite3 tool; none for the intact record
    QString said;                   // on standard error, or standard output for the intact record
    // When false, the fingerprint comparison is skipped. It is false for cases whose change leaves
    // the links as they were, or that remove Lotto 7 from the output altogether.
    bool fingerprintChanges = true; // Lotto 7's, as verify prints it
};

// gtest calls this overload to print a parameter, so a failure shows the case name instead of the
// struct's raw bytes.
void PrintTo(const Tampering& c, std::ostream* out) {
    *out << c.name;
}

// Joins the three-preparation fixture with the Tampering parameter that each generated test
// receives.
class Verify : public Chained, public ::testing::WithParamInterface<Tampering> {};

// Verifies the intact record first as a baseline, applies the case's SQL, verifies again and
// checks the exit code, the finding, the summing line and the fingerprint.
TEST_P(Verify, FindsEveryChangeAndNamesItsPreparationAndTime) {
    recordThree();
    // Even the change cases need the intact run: it proves the record verified before the change,
    // and it supplies Lotto 7's fingerprint.
    const ProgramRun intact = onRecord({QStringLiteral("verify")});
    ASSERT_EQ(intact.code, 0) << intact.out.toStdString() << intact.err.toStdString();
    // Lotto 7's intact fingerprint, kept for the comparison after the change.
    const QString before = FingerprintOf(intact.out, QStringLiteral("Lotto 7"));
    ASSERT_FALSE(before.isEmpty()) << intact.out.toStdString();
    // Intact case: the pattern is checked against standard output, because an intact record prints
    // nothing to standard error.
    if (GetParam().sql == nullptr) {
        EXPECT_TRUE(intact.out.contains(QRegularExpression(GetParam().said)))
            << intact.out.toStdString();
        return;
    }
    // A failing SQL statement stops the test here, so verify is never judged on a change that did
    // not happen.
    ASSERT_TRUE(sqliteTool(QString::fromUtf8(GetParam().sql))) << GetParam().sql;
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    // 1 is the exit code for a record that is not intact.
    EXPECT_EQ(run.code, 1) << run.out.toStdString() << run.err.toStdString();
    // Findings go to standard error. The summing line is checked separately on standard output.
    EXPECT_TRUE(run.err.contains(QRegularExpression(GetParam().said)))
        << run.out.toStdString() << run.err.toStdString();
    // A newline before the summing line and $ after it require the summing line to be the last
    // line of standard output.
    EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral(
        "\nnon integro: \\d+ problemi trovati, \\d+ preparazioni alterate su \\d+\n$"))))
        << run.out.toStdString();
    // Both names are looked up because the Name case renames Lotto 7 to Lotto 9. Then the first
    // lookup is empty and the second holds the new line. In every other case the Lotto 9 lookup
    // adds nothing. If no fingerprint is printed at all, after is empty and still differs from
    // before.
    if (GetParam().fingerprintChanges) {
        const QString after = FingerprintOf(run.out, QStringLiteral("Lotto 7")) +
                              FingerprintOf(run.out, QStringLiteral("Lotto 9"));
        EXPECT_NE(after, before) << run.out.toStdString();
    }
}

// Lotto 7 runs from 09:00:00 on, a sample every 250 ms and a transaction a second: its 51st sample
// (09:00:12.750) lies in the link that begins at 09:00:12.250.
const char* const kLotto7 = "preparazione \"Lotto 7\" \\(id 1\\) dalle 02/05/2024 ";
// The closing lambda names each test after its case. In ChangedTemperature, OFFSET 50 picks Lotto
// 7's 51st sample (09:00:12.750), yet the finding is reported at 09:00:12, the start of its link.
// RowInsertedBelowTheChainsStart uses rowid 0, below every recorded row, and raises sample_count
// by one so the stored count still matches the rows. DeletedDayRow expects the gap to be reported
// at preparation id 3, the first one after it. The three deletion cases skip the fingerprint
// check.
INSTANTIATE_TEST_SUITE_P(
    History, Verify,
    ::testing::Values(
        Tampering{"Intact", nullptr,
                  QStringLiteral(
                      "^1\tLotto 7\tintegro\t[0-9a-f]{8}( [0-9a-f]{8}){7}\n2\t\\(senza nome\\) "
                      "[^\n]+\tintegro\t[^\n]+\n3\tLotto 8\tintegro\t[^\n]+\n"
                      "integro \\(preparazioni: 3, anelli: \\d+\\)\n$")},
        Tampering{"ChangedTemperature",
                  "UPDATE samples SET temperature = temperature + 0.1 WHERE rowid = (SELECT "
                  "rowid FROM samples WHERE preparation_id = 1 ORDER BY rowid LIMIT 1 OFFSET 50)",
                  QString::fromLatin1(kLotto7) +
                      QStringLiteral("09:00:12 UTC[+-][0-9:]{5}: valori modificati")},
        Tampering{"DeletedEvent",
                  "DELETE FROM events WHERE preparation_id = 1 AND kind = 'alarm_cleared'",
                  QString::fromLatin1(kLotto7) +
                      QStringLiteral("09:00:1[01][^\n]*righe eliminate")},
        Tampering{"RowInsertedWithTheSqliteTool",
                  "INSERT INTO events(preparation_id, t_ms, kind, detail, origin, author) VALUES "
                  "(1, (SELECT started_ms FROM preparations WHERE id = 1) + 5000, 'note', "
                  "'Tutto regolare', '', 'mrossi')",
                  QString::fromLatin1(kLotto7) +
                      QStringLiteral("09:00:05[^\n]*righe aggiunte fuori dalla catena"),
                  false /* beyond the last link: the links are as they were */},
        Tampering{
            "RowInsertedBelowTheChainsStart",
            "INSERT INTO samples(rowid, preparation_id, t_ms, running, paused, phase, "
            "temperature, set_point, time_left_s, heater, stirrer, alarm_code, raw) VALUES "
            "(0, 1, (SELECT started_ms FROM preparations WHERE id = 1) + 100, 1, 0, 1, 21, "
            "60, 600, 1, 0, 0, '#R'); UPDATE preparations SET sample_count = sample_count "
            "+ 1 WHERE id = 1",
            QString::fromLatin1(kLotto7) +
                QStringLiteral("09:00:00[^\n]*righe aggiunte prima dell'inizio della catena")},
        Tampering{"DeletedLink", "DELETE FROM chain WHERE preparation_id = 1 AND seq = 3",
                  QStringLiteral("\"Lotto 7\"[^\n]*anello della catena mancante")},
        Tampering{"Name", "UPDATE preparations SET name = 'Lotto 9' WHERE id = 1",
                  QStringLiteral("\"Lotto 9\" \\(id 1\\)[^\n]*dati della preparazione modificati")},
        Tampering{"Outcome", "UPDATE preparations SET outcome = 'completed' WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"Reactor", "UPDATE preparations SET device_name = 'R2' WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"Firmware", "UPDATE preparations SET firmware = 'FW-9' WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"SetPoint", "UPDATE preparations SET set_point1 = 65 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"Duration", "UPDATE preparations SET duration2_s = 60 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"Start", "UPDATE preparations SET started_ms = started_ms - 60000 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"End", "UPDATE preparations SET ended_ms = ended_ms + 60000 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"TimeZone", "UPDATE preparations SET utc_offset_s = 7200 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*dati della preparazione modificati")},
        Tampering{"Highest", "UPDATE preparations SET highest = 55 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*riepilogo della preparazione modificato")},
        Tampering{"Alarms", "UPDATE preparations SET alarms = 0 WHERE id = 1",
                  QStringLiteral("\"Lotto 7\"[^\n]*riepilogo della preparazione modificato")},
        Tampering{"DeletedPreparation",
                  "DELETE FROM samples WHERE preparation_id = 1; DELETE FROM events WHERE "
                  "preparation_id = 1; DELETE FROM chain WHERE preparation_id = 1; DELETE FROM "
                  "preparations WHERE id = 1",
                  QStringLiteral("anelli 1–\\d+ della catena del registro mancanti"), false},
        Tampering{"DeletedDayRow",
                  "DELETE FROM samples WHERE preparation_id = 2; DELETE FROM events WHERE "
                  "preparation_id = 2; DELETE FROM chain WHERE preparation_id = 2; DELETE FROM "
                  "preparations WHERE id = 2",
                  QStringLiteral("preparazione id 3 dalle [^\n]*anelli? \\d+(–\\d+)? della "
                                 "catena del registro mancant"),
                  false},
        Tampering{"CutOffEnd",
                  "DELETE FROM samples WHERE preparation_id = 3; DELETE FROM events WHERE "
                  "preparation_id = 3; DELETE FROM chain WHERE preparation_id = 3; DELETE FROM "
                  "preparations WHERE id = 3",
                  QStringLiteral("registro dalle [^\n]*anelli della catena del registro "
                                 "eliminati \\(fine del registro tagliata\\)"),
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every finding is listed, not only the first.
TEST_F(Chained, VerifyListsEveryFinding) {
    // Two independent changes, one in preparation 1 and one in preparation 3, so a verify that
    // stopped at the first finding would miss the second.
    recordThree();
    // MAX(rowid) picks Lotto 8's last stored sample, the end of the chain.
    ASSERT_TRUE(sqliteTool(QStringLiteral(
        "UPDATE preparations SET outcome = 'completed' WHERE id = 1; UPDATE samples SET "
        "temperature = 99 WHERE rowid = (SELECT MAX(rowid) FROM samples WHERE preparation_id = "
        "3)")));
    // The summing line must count both findings and both altered preparations out of three, not
    // just the first.
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("\"Lotto 7\" (id 1)"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("\"Lotto 8\" (id 3)"))) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith(
        QStringLiteral("non integro: 2 problemi trovati, 2 preparazioni alterate su 3\n")))
        << run.out.toStdString();
}

// Whoever can write the file can recompute its chain: a script written from the README's
// definition alone hides a changed temperature from verify, not from the anchors a lab kept.
TEST_F(Chained, ARechainedRecordPassesVerifyAloneAndFailsAgainstItsAnchors) {
    // Builds anchor lines for the intact record, checks that they match, then changes a
    // temperature and recomputes the chain with the script. Verify alone must pass and verify
    // against the anchors must fail.
    recordThree();
    // Collects one line per anchored preparation: a topic, a space, then the JSON that
    // ChainAnchors::Json produces.
    QString mosquitto;
    {
        // The reader supplies the name and chainHash of each preparation. The read-only connection
        // supplies the gseq of its last link.
        RecordReader reader(database());
        const auto db = SqliteConnection::Open(database(), SQLITE_OPEN_READONLY, nullptr);
        // Only ids 1 and 3 get anchors, the day row none, which is why the output reports 2
        // anchors compared.
        for (const qint64 id : {1, 3}) {
            const auto p = reader.preparation(id);
            ASSERT_TRUE(p);
            // seq DESC LIMIT 1 selects the preparation's last link, the one whose gseq is paired
            // with the preparation's final chainHash.
            SqliteStatement link = db->prepare(QStringLiteral(
                "SELECT gseq FROM chain WHERE preparation_id = ? ORDER BY seq DESC LIMIT 1"));
            link.bind(1, id);
            ASSERT_EQ(link.step(), SQLITE_ROW);
            mosquitto +=
                QStringLiteral("calidra/R1/record ") +
                QString::fromUtf8(ChainAnchors::Json(id, p->name, link.int64(0), p->chainHash)) +
                QLatin1Char('\n');
        }
    }
    // The anchors go to a file beside the record, passed later through --anchors.
    const QString anchors = dir.filePath(QStringLiteral("ancore.txt"));
    QFile file(anchors);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mosquitto.toUtf8());
    file.close();
    // Before any change, both anchors must match: 2 compared, 0 not matching.
    const ProgramRun matching =
        onRecord({QStringLiteral("verify"), QStringLiteral("--anchors"), anchors});
    EXPECT_EQ(matching.code, 0) << matching.err.toStdString();
    EXPECT_TRUE(
        matching.out.contains(QStringLiteral("ancore: 2 confrontate, 0 non corrispondenti")));

    // The same change as the ChangedTemperature case: Lotto 7's 51st sample, raised by 0.1.
    ASSERT_TRUE(sqliteTool(QStringLiteral(
        "UPDATE samples SET temperature = temperature + 0.1 WHERE rowid = (SELECT rowid FROM "
        "samples WHERE preparation_id = 1 ORDER BY rowid LIMIT 1 OFFSET 50)")));
    // rechain.py receives the database path and rewrites the chain. It gets up to 60 s, and a
    // non-zero exit stops the test with the script's standard error.
    QProcess script;
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(CALIDRA_HISTORY_TEST_DIR "/rechain.py"), database()});
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    // With the chain recomputed over the changed row, verify on its own finds nothing and reports
    // the record intact.
    const ProgramRun alone = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(alone.code, 0) << alone.err.toStdString();
    EXPECT_TRUE(alone.out.contains(QStringLiteral("\nintegro ("))) << alone.out.toStdString();
    // The anchors hold the hashes from before the change, so verify with --anchors must now
    // disagree.
    const ProgramRun anchored =
        onRecord({QStringLiteral("verify"), QStringLiteral("--anchors"), anchors});
    EXPECT_EQ(anchored.code, 1);
    // "riga 1" is the line of the anchors file that names Lotto 7, which was written first in the
    // loop above.
    EXPECT_TRUE(anchored.err.contains(QRegularExpression(
        QStringLiteral("non integro: preparazione \"Lotto 7\" \\(id 1\\) non corrisponde "
                       "all'ancora \\(riga 1, [^\n]*l'anello \\d+ ha un'altra impronta"))))
        << anchored.err.toStdString();
    // Both anchors fail, not only Lotto 7's: the chain runs across the whole file, so every link
    // after the changed row has a new hash.
    EXPECT_TRUE(
        anchored.out.contains(QStringLiteral("ancore: 2 confrontate, 2 non corrispondenti")))
        << anchored.out.toStdString() << "Lotto 8 came after the change: its link moved too";
}

// A record of the first schema, as a console before the chain left it: read as it is, its
// preparation is "non verificabile", and verify does not fail.
TEST_F(History, ARecordFromBeforeTheChainIsNotVerifiable) {
    // The record is built by hand with the sqlite3 tool rather than recorded, so its directory
    // must be created first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(database()).absolutePath()));
    // A schema-version-1 file with no chain columns or chain table, holding one stopped
    // preparation with a single sample.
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
    // Hashing the file before and after shows that verify leaves even an old-schema file
    // unchanged.
    const QByteArray before = FileHash(database());
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // The exact output: one line for the preparation and one summing line, both "non
    // verificabile", with exit code 0.
    EXPECT_EQ(run.out, QStringLiteral("1\tVecchio lotto\tnon verificabile\nnon verificabile\n"));
    EXPECT_EQ(FileHash(database()), before) << "verify only reads";
}

// A record of the earlier, per-preparation chain verifies as it did, read as it is and once the
// console brought it to this version; a row slipped in below where its chain began is found once
// the record knows how many rows lay there.
TEST_F(History, ARecordOfTheEarlierChainVerifiesAsBefore) {
    // Builds a schema-version-3 record whose only link is computed here with RecordChain. It is
    // verified as stored, verified again after the console migrates it, and then a row is slipped
    // in below the chain's start.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(database()).absolutePath()));
    // Every time stored in this record is an offset from this millisecond value.
    const qint64 start = 1700000000000;
    QByteArray link;
    {
        // The link hash is computed from the same sample values that the later INSERT writes into
        // samples, so the recomputed chain can match it.
        QByteArray row;
        SampleRow s;
        s.timeMs = start + 1000;
        s.running = true;
        s.phase = 1;
        s.temperature = 41.5;
        s.setPoint = 50;
        s.timeLeft = 590;
        RecordChain::AppendSample(row, s, "#R");
        // RecordChain::Link is given 1, 1 and an empty QByteArray, and its result is what both the
        // preparation row and the chain row store.
        RecordChain::Link earlier(1, 1, QByteArray());
        earlier.add(row);
        link = earlier.result();
    }
    // Hex digits, to write the hash as X'…' blob literals in the INSERTs below.
    const QString hex = QString::fromLatin1(link.toHex());
    // The version-3 layout: chain state kept per preparation (chain_seq, chain_hash,
    // chain_samples_from, chain_events_from), and a chain table keyed by preparation and seq.
    for (const QString& sql :
         {QStringLiteral("CREATE TABLE schema_version(version INTEGER NOT NULL)"),
          QStringLiteral("INSERT INTO schema_version(version) VALUES (3)"),
          QStringLiteral(
              "CREATE TABLE preparations(id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT "
              "NOT NULL DEFAULT 'named', day TEXT, device_name TEXT NOT NULL DEFAULT '', "
              "device_address TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', "
              "started_ms INTEGER NOT NULL, ended_ms INTEGER, utc_offset_s INTEGER NOT NULL "
              "DEFAULT 0, set_point1 REAL, duration1_s INTEGER, set_point2 REAL, duration2_s "
              "INTEGER, outcome TEXT, highest REAL, alarms INTEGER NOT NULL DEFAULT 0, "
              "sample_count INTEGER NOT NULL DEFAULT 0, last_ms INTEGER, chain_seq INTEGER, "
              "chain_hash BLOB, chain_samples_from INTEGER, chain_events_from INTEGER)"),
          QStringLiteral(
              "CREATE TABLE samples(preparation_id INTEGER NOT NULL, t_ms INTEGER NOT NULL, "
              "running INTEGER NOT NULL, paused INTEGER NOT NULL, phase INTEGER NOT NULL, "
              "temperature REAL, set_point REAL NOT NULL, time_left_s INTEGER NOT NULL, "
              "heater INTEGER NOT NULL, stirrer INTEGER NOT NULL, alarm_code INTEGER NOT "
              "NULL, raw TEXT NOT NULL)"),
          QStringLiteral(
              "CREATE TABLE events(id INTEGER PRIMARY KEY, preparation_id INTEGER NOT NULL, "
              "t_ms INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
              "origin TEXT NOT NULL DEFAULT '', author TEXT NOT NULL DEFAULT '')"),
          QStringLiteral(
              "CREATE TABLE chain(preparation_id INTEGER NOT NULL, seq INTEGER NOT NULL, "
              "samples_upto INTEGER NOT NULL, events_upto INTEGER NOT NULL, sample_rows "
              "INTEGER NOT NULL, event_rows INTEGER NOT NULL, first_ms INTEGER NOT NULL, hash "
              "BLOB NOT NULL, PRIMARY KEY(preparation_id, seq)) WITHOUT ROWID"),
          QStringLiteral("INSERT INTO preparations(id, name, started_ms, ended_ms, outcome, "
                         "highest, sample_count, last_ms, chain_seq, chain_hash, "
                         "chain_samples_from, chain_events_from) VALUES (1, 'Lotto vecchio', "
                         "%1, %2, 'completed', 41.5, 1, %2, 1, X'%3', 0, 0)")
              .arg(start)
              .arg(start + 1000)
              .arg(hex),
          QStringLiteral("INSERT INTO samples VALUES (1, %1, 1, 0, 1, 41.5, 50, 590, 0, 0, 0, "
                         "'#R')")
              .arg(start + 1000),
          QStringLiteral("INSERT INTO chain VALUES (1, 1, 1, 0, 1, 0, %1, X'%2')")
              .arg(start + 1000)
              .arg(hex)})
        ASSERT_TRUE(sqliteTool(sql)) << sql.toStdString();
    // The expected output gives the status "integro (catena precedente)" and the fingerprint of
    // the link computed above, then the summing line with one preparation and one link.
    const QString expected = QStringLiteral("1\tLotto vecchio\tintegro (catena precedente)\t") +
                             RecordChain::Fingerprint(link) +
                             QStringLiteral("\nintegro (preparazioni: 1, anelli: 1)\n");
    // Verified as it stands, before any console has opened it.
    const ProgramRun asItIs = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(asItIs.code, 0) << asItIs.err.toStdString();
    EXPECT_EQ(asItIs.out, expected);

    // The console opens it: the record is brought to this version, its old chain kept.
    recordLinked(QStringLiteral("Lotto nuovo"), 3);
    // --preparation 1 limits the check to the old preparation, so the new one recorded just above
    // does not change the compared line.
    const ProgramRun migrated =
        onRecord({QStringLiteral("verify"), QStringLiteral("--preparation"), QStringLiteral("1")});
    EXPECT_EQ(migrated.code, 0) << migrated.err.toStdString();
    // section(…, 0, 0) keeps only the first line of the expected output, the preparation's own
    // line.
    EXPECT_TRUE(migrated.out.startsWith(expected.section(QLatin1Char('\n'), 0, 0)))
        << migrated.out.toStdString();
    // rowid -5 places the row below every stored row, and start + 500 places its time before the
    // first sample.
    ASSERT_TRUE(sqliteTool(
        QStringLiteral("INSERT INTO samples(rowid, preparation_id, t_ms, running, paused, phase, "
                       "temperature, set_point, time_left_s, heater, stirrer, alarm_code, raw) "
                       "VALUES (-5, 1, %1, 1, 0, 1, 45, 50, 589, 0, 0, 0, '#R')")
            .arg(start + 500)));
    // Once migrated, the record knows where its chain's rows began, so the slipped row is
    // reported.
    const ProgramRun slipped = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(slipped.code, 1);
    EXPECT_TRUE(
        slipped.err.contains(QStringLiteral("righe aggiunte prima dell'inizio della catena")))
        << slipped.err.toStdString();
}

// A note added through the tool's note command must extend the chain, so verify still passes and
// the fingerprint moves to the new last link.
TEST_F(History, ANoteThroughTheToolExtendsTheChain) {
    recordLinked(QStringLiteral("Lotto 7"), 10);
    // --at places the note inside Lotto 7's run, counted from its 09:00:00 start.
    const ProgramRun note = onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                                      QStringLiteral("Lotto 7"), QStringLiteral("--at"),
                                      QStringLiteral("2024-05-02T09:00:04"),
                                      QStringLiteral("Campione"), QStringLiteral("prelevato")});
    ASSERT_EQ(note.code, 0) << note.err.toStdString();
    const ProgramRun run = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    RecordReader reader(database());
    // The reader's own check must agree with the program's output: intact, with the link count and
    // last hash that verify printed.
    const auto check = reader.verify(1);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->state, ChainCheck::State::Intact);
    EXPECT_EQ(check->links, 12) << "ten seconds, the stop, and the note";
    // The printed fingerprint must be the one computed from the last link, the link the note
    // added.
    EXPECT_TRUE(run.out.contains(RecordChain::Fingerprint(check->lastHash)));
}

} // namespace
