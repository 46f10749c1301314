// Reading never writes: the history's list, export and backup open the record read-only, create
// or migrate nothing, leave a file that is not a record exactly as it was (a 0-byte file stays 0
// bytes) and say "non è un registro di Calidra"; a record in a folder that cannot be written (a
// read-only medium, another user's folder) is read all the same.
#include "history/HistoryWindow.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/ReadOnlyFolder.h"

#include <QDateEdit>
#include <QDir>
#include <QTableWidget>
#include <cerrno>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An ASSERT that fails here ends only this helper, and the calling test then goes on. The database
// is opened read-write and created if missing.
void MakeByHand(const QString& path, const std::vector<const char*>& statements) {
    const auto db =
        SqliteConnection::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ASSERT_TRUE(db);
    for (const char* statement : statements)
        ASSERT_TRUE(db->exec(statement, nullptr)) << statement;
}

// A record of the first schema, as an old console left it.
void FirstVersion(const QString& path) {
    // A version-1 record: the samples and events tables lack columns such as firmware, and there
    // is no chain. Reading it must not add them.
    MakeByHand(path,
               {"CREATE TABLE schema_version(version INTEGER NOT NULL)",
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
                "CREATE TABLE events(id INTEGER PRIMARY KEY, preparation_id INTEGER NOT NULL, "
                "t_ms INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '')",
                "INSERT INTO preparations VALUES (1, 'Vecchio lotto', 'R0', '10.0.0.5', "
                "1700000000000, 1700000060000, 50, 600, 70, 600, 'stopped')",
                "INSERT INTO samples VALUES (1, 1700000001000, 1, 0, 1, 41.5, 50, 590, 1, 1, 0, "
                "'#R 1 041.5 050.0 00590 H1 0000')",
                "INSERT INTO events VALUES (1, 1, 1700000002000, 'alarm_raised', '0x0004')"});
}

// Empty bytes give the 0-byte file that must stay 0 bytes.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One kind of file at the record's path. listCode is the exit code expected from list, export and
// backup alike.
struct FileCase {
    const char* name;
    std::function<void(const QString&)> make;
    int listCode;
    QString said; // on standard error, or standard output for a record
};

// gtest prints the case by its name instead of dumping its bytes.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

// The History fixture gives the paths and runners, and the parameter gives the file to put there.
class ReadOnly : public History, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReadOnly, ReadingLeavesTheFileAsItWas) {
    // Nothing has been recorded yet, so the record's folder must be made before the file is put in
    // it.
    const QString folder = QFileInfo(database()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    GetParam().make(database());
    const QByteArray before = FileHash(database());
    const qint64 size = QFileInfo(database()).size();
    const QString copy = dir.filePath(QStringLiteral("copia.sqlite"));
    const QString csv = dir.filePath(QStringLiteral("c.csv"));

    const ProgramRun list = onRecord({QStringLiteral("list")});
    EXPECT_EQ(list.code, GetParam().listCode) << list.err.toStdString();
    // A record's rows are on standard output. The refusal of a non-record is on standard error.
    EXPECT_TRUE((list.code == 0 ? list.out : list.err).contains(GetParam().said))
        << list.out.toStdString() << list.err.toStdString();
    const ProgramRun exported = onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                                          QStringLiteral("1"), QStringLiteral("--csv"), csv});
    EXPECT_EQ(exported.code, GetParam().listCode) << exported.err.toStdString();
    // The copy must exist only when the file was a record.
    const ProgramRun backup = onRecord({QStringLiteral("backup"), copy});
    EXPECT_EQ(backup.code, GetParam().listCode) << backup.err.toStdString();
    EXPECT_EQ(QFileInfo::exists(copy), GetParam().listCode == 0);
    {
        // The window is opened and closed before the file is checked again.
        HistoryWindow window(database()); // the window reads too
    }

    EXPECT_EQ(QFileInfo(database()).size(), size);
    EXPECT_EQ(FileHash(database()), before) << "reading changed the file";
    // Only the original file may be in the folder. A journal, -wal or -shm file left behind would
    // show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(database()).fileName()})
        << "reading made files beside it";
}

// Each case is named after its FileCase. For the first-version record, "2023-11-1" matches the
// 14th or 15th of November, depending on the time zone.
INSTANTIATE_TEST_SUITE_P(
    History, ReadOnly,
    ::testing::Values(
        FileCase{"EmptyFile", [](const QString& path) { Write(path, QByteArray()); }, 1,
                 QStringLiteral("non è un registro di Calidra")},
        FileCase{"TextFile",
                 [](const QString& path) { Write(path, QByteArrayLiteral("Lotto 7;60;600\n")); }, 1,
                 QStringLiteral("non è un registro di Calidra")},
        FileCase{"AnotherDatabase",
                 [](const QString& path) { MakeByHand(path, {"CREATE TABLE misure(x REAL)"}); }, 1,
                 QStringLiteral("non è un registro di Calidra")},
        FileCase{"FirstVersionRecordReadNotMigrated", FirstVersion, 0,
                 QStringLiteral("Vecchio lotto\tR0\t2023-11-1")}),
    [](const auto& info) { return std::string(info.param.name); });

// A 20 s record is made, then its folder is made read-only.
TEST_F(History, ARecordInAFolderThatCannotBeWrittenIsRead) {
    record(QStringLiteral("Lotto su CD"), 20);
    const QString folder = QFileInfo(database()).absolutePath();
    // The files are listed before the folder is locked, so the -wal from recording is expected to
    // still be there afterwards.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    const QByteArray before = FileHash(database());
    const ReadOnlyFolder readOnly(folder);
    // The test is skipped, not failed, when the system cannot make a read-only folder.
    if (!readOnly.made())
        GTEST_SKIP() << "no folder could be made read-only here: "
                     << readOnly.error().toStdString();
    // The folder must really refuse writing before anything is read.
    ASSERT_NE(::access(QFile::encodeName(folder).constData(), W_OK), 0);

    const ProgramRun list = onRecord({QStringLiteral("list")});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("Lotto su CD"))) << list.out.toStdString();
    const QString csv = dir.filePath(QStringLiteral("c.csv"));
    const ProgramRun exported =
        onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto su CD"), QStringLiteral("--csv"), csv});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    QFile samples(csv);
    ASSERT_TRUE(samples.open(QIODevice::ReadOnly));
    // 20 s × 4 = 80 sample rows, and one line more gives 81 line ends.
    EXPECT_EQ(samples.readAll().count("\r\n"), 81);
    const QString copy = dir.filePath(QStringLiteral("copia.sqlite"));
    const ProgramRun backup = onRecord({QStringLiteral("backup"), copy});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    // The backup goes outside the locked folder and holds the one preparation.
    EXPECT_EQ(RecordReader(copy).list().size(), 1);

    HistoryWindow window(database());
    window.findChild<QDateEdit*>(QStringLiteral("dtFrom"))->setDate(QDate(2024, 1, 1));
    EXPECT_EQ(window.findChild<QTableWidget*>(QStringLiteral("tblPreparations"))->rowCount(), 1);
    // Reading may not add or remove any file, -wal included.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
    EXPECT_EQ(FileHash(database()), before);
}

} // namespace
