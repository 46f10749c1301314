// `calidra-history backup FILE` while a console records: the copy is one consistent file (every
// preparation's samples as many as its summary counts, nothing of a half-written transaction),
// holds at least what was written before it began, needs no journal beside it, and a copy that
// cannot be made leaves nothing behind and never replaces the record itself.
#include "record/RecordWriter.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/EndsWithTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Checks the history program's backup and restore subcommands, run as a child process on the
// fixture's record, through exit codes, messages, file hashes, permissions and what RecordReader
// finds in the results. Samples builds a batch of count rows for one key, numbered
// from..from+count-1, 250 ms apart, with temperature 20 + (i % 400)/10. For i = 401 that gives
// 20.1, at 100250 ms after the base time. The first test writes such batches through RecordWriter
// while backup runs, and the others record through fixture helpers and then run the program.
RecordBatch Samples(qint64 key, int from, int count) {
    RecordBatch batch;
    for (int i = from; i < from + count; ++i) {
        SampleRow row;
        row.key = key;
        row.timeMs = 1714640000000 + qint64(i) * 250;
        row.running = true;
        row.phase = 1;
        // (i % 400)/10.0 runs from 0 to 39.9, so temperatures cycle through 20 to 59.9 every 400
        // rows.
        row.temperature = 20 + (i % 400) / 10.0;
        row.setPoint = 60;
        row.raw = StatusText('R', 1, 20 + (i % 400) / 10.0);
        batch.samples.push_back(row);
    }
    return batch;
}

TEST_F(History, ABackupWhileTheConsoleRecordsIsConsistent) {
    QStringList lines;
    RecordWriter writer(database(), {}, [&](const QString& line) { lines << line; });
    // These 20000 rows, and the preparation they belong to, are drained before the backup starts,
    // so they are the least the copy must hold.
    RecordBatch first = Samples(1, 0, 20000);
    PreparationOp open;
    open.key = 1;
    open.kind = PreparationKind::Named;
    open.name = QStringLiteral("In corso");
    open.timeMs = 1714640000000;
    open.utcOffset = 7200;
    open.context = KnownContext();
    first.preparations.push_back(open);
    writer.submit(std::move(first));
    writer.drain();
    const qint64 before = 20000;

    const QString copy = dir.filePath(QStringLiteral("copia/registro-copia.sqlite"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    QProcess backup;
    endsWithTest(backup);
    backup.start(QStringLiteral(CALIDRA_HISTORY_BINARY),
                 {QStringLiteral("--database"), database(), QStringLiteral("backup"), copy});
    ASSERT_TRUE(backup.waitForStarted());
    // The console goes on writing a transaction at a time while the copy is made.
    int written = int(before);
    int transactionsDuring = 0;
    // Each pass commits one 400-row transaction and then waits up to 5 ms for the child, so
    // transactions keep landing until the backup exits.
    while (backup.state() != QProcess::NotRunning) {
        writer.submit(Samples(1, written, 400));
        writer.drain();
        written += 400;
        ++transactionsDuring;
        backup.waitForFinished(5);
    }
    ASSERT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    std::cout << "[ info ] " << transactionsDuring << " transactions written during the backup"
              << std::endl;
    // The writer's callback lines stay empty, so writing alongside the backup produced no reported
    // failure.
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('|')).toStdString();

    // The copy stands alone: no write-ahead log beside it and no other file in its folder.
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("-wal")));
    EXPECT_EQ(QDir(QFileInfo(copy).absolutePath()).entryList(QDir::Files),
              QStringList{QFileInfo(copy).fileName()});
    {
        const auto db = SqliteConnection::Open(copy, SQLITE_OPEN_READONLY, nullptr);
        ASSERT_TRUE(db);
        SqliteStatement mode = db->prepare(QStringLiteral("PRAGMA journal_mode"));
        ASSERT_EQ(mode.step(), SQLITE_ROW);
        EXPECT_EQ(mode.text(0), QStringLiteral("delete")) << "one file, no journal to carry";
    }
    RecordReader reader(copy);
    ASSERT_TRUE(reader.isOpen()) << reader.error().toStdString();
    const auto found = reader.find(QStringLiteral("In corso"));
    ASSERT_TRUE(found);
    QString error;
    const auto run = reader.run(found->id, false, &error);
    ASSERT_TRUE(run) << error.toStdString(); // the count and the rows agree
    // The copy's count lies between what was written before the backup started and everything
    // written by its end.
    EXPECT_GE(qint64(run->samples.size()), before);
    EXPECT_LE(qint64(run->samples.size()), written);
    // 20000 is 50 × 400 and every later transaction adds 400, so a count that is not a multiple of
    // 400 would mean part of a transaction got in.
    EXPECT_EQ(run->samples.size() % 400, 0u) << "whole transactions only";
}

TEST_F(History, ABackupThatCannotBeMadeLeavesNothing) {
    record(QStringLiteral("Lotto"), 5);
    // The record's hash is taken before the failing runs and compared at the end, so none of them
    // may change it.
    const QByteArray record = FileHash(database());
    const QString empty = dir.filePath(QStringLiteral("vuoto.sqlite"));
    { QFile(empty).open(QIODevice::WriteOnly); }
    const QString copy = dir.filePath(QStringLiteral("copia.sqlite"));
    struct Case {
        QStringList arguments;
        QString said;
    };
    // There are three ways to fail: the copy would overwrite the record itself, the source is an
    // empty file rather than a record, or the copy's folder does not exist; each must exit with 1
    // and say why.
    const Case cases[] = {
        {{QStringLiteral("--database"), database(), QStringLiteral("backup"), database()},
         QStringLiteral("registro stesso")},
        {{QStringLiteral("--database"), empty, QStringLiteral("backup"), copy},
         QStringLiteral("non è un registro di Calidra")},
        {{QStringLiteral("--database"), database(), QStringLiteral("backup"),
          QStringLiteral("/nonexistent/dir/copia.sqlite")},
         QStringLiteral("cartella assente")},
    };
    for (const Case& c : cases) {
        const ProgramRun run = history(c.arguments);
        EXPECT_EQ(run.code, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
    }
    EXPECT_EQ(FileHash(database()), record);
    EXPECT_FALSE(QFileInfo::exists(copy));
    // No partial file, matched by "parziale" in its name, may remain in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*parziale*")}, QDir::Files),
              QStringList());
}

// backup says what it wrote and keeps an existing file unless told; restore is refused while the
// record is open, keeps the replaced record beside it, and leaves a chained entry that the list
// and a report show, naming the copy and what is missing after it.
TEST_F(History, ARestoreLeavesATraceAndKeepsTheReplacedRecord) {
    recordLinked(QStringLiteral("Lotto 7"), 5);
    const QString copy = dir.filePath(QStringLiteral("copia.sqlite"));
    const ProgramRun backup = onRecord({QStringLiteral("backup"), copy});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    // The success message names the copy, then counts preparations and the chain link it reaches.
    EXPECT_TRUE(backup.out.startsWith(QStringLiteral("Copia del registro scritta in ") + copy +
                                      QStringLiteral(" (1 preparazioni, catena fino all'anello ")))
        << backup.out.toStdString();
    const QByteArray first = FileHash(copy);
    // A second backup to the same name without --force fails and leaves the first copy's bytes
    // unchanged, while with --force it succeeds.
    const ProgramRun again = onRecord({QStringLiteral("backup"), copy});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("esiste già"))) << again.err.toStdString();
    EXPECT_EQ(FileHash(copy), first);
    EXPECT_EQ(onRecord({QStringLiteral("backup"), QStringLiteral("--force"), copy}).code, 0);

    // Lotto 8 exists only in the record, not in the copy, so restoring the copy drops it from the
    // active record.
    recordLinked(QStringLiteral("Lotto 8"), 5);
    {
        // While this reader holds the record open, restore refuses; the scope ends before the real
        // restore, so the reader is closed by then.
        RecordReader open(database()); // a history window beside
        ASSERT_TRUE(open.isOpen());
        ASSERT_TRUE(open.find(QStringLiteral("Lotto 8")));
        const ProgramRun refused = onRecord({QStringLiteral("restore"), copy});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("chiuderli prima del ripristino")))
            << refused.err.toStdString();
    }
    const ProgramRun restored = onRecord({QStringLiteral("restore"), copy});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    // The replaced record is kept beside the database under a name starting with
    // registro.sqlite.sostituito-, and exactly one such file must exist.
    const QStringList kept = QDir(QFileInfo(database()).absolutePath())
                                 .entryList({QStringLiteral("registro.sqlite.sostituito-*")});
    ASSERT_EQ(kept.size(), 1) << restored.out.toStdString();
    EXPECT_TRUE(RecordReader(QFileInfo(database()).absolutePath() + QLatin1Char('/') + kept.first())
                    .find(QStringLiteral("Lotto 8")))
        << "the replaced record, kept whole";

    // After the restore the list comes from the copy plus the restore entry, so Lotto 7 is there
    // and Lotto 8 is not.
    const ProgramRun list = onRecord({QStringLiteral("list")});
    EXPECT_TRUE(list.out.contains(QStringLiteral("\tLotto 7\t"))) << list.out.toStdString();
    EXPECT_FALSE(list.out.contains(QStringLiteral("Lotto 8"))) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("\tRipristino del registro\t")))
        << list.out.toStdString();
    // verify exits 0 on the restored record with its new entry chained on.
    const ProgramRun verify = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(verify.code, 0) << verify.out.toStdString() << verify.err.toStdString();
    const QString pdf = dir.filePath(QStringLiteral("rapporto.pdf"));
    ASSERT_EQ(onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                        QStringLiteral("Lotto 7"), QStringLiteral("--pdf"), pdf})
                  .code,
              0);
    // The Lotto 7 report, built from the restored record, mentions the restore.
    const QString report = pdfText(pdf);
    EXPECT_TRUE(report.contains(QStringLiteral("Registro ripristinato da")))
        << report.toStdString();
}

// Only a regular file is ever replaced: a FIFO, a link (even to a regular file) or a device at
// the copy's name is refused and left as it was. A regular file is replaced by a new file,
// readable by its owner only.
TEST_F(History, ABackupReplacesOnlyARegularFile) {
    record(QStringLiteral("Lotto"), 5);
    const QString fifo = dir.filePath(QStringLiteral("coda"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString aside = dir.filePath(QStringLiteral("altro.txt"));
    { QFile(aside).open(QIODevice::WriteOnly); }
    const QString link = dir.filePath(QStringLiteral("collegamento.sqlite"));
    ASSERT_TRUE(QFile::link(aside, link));
    const struct {
        QString path;
        const char* said;
    } refused[] = {
        {fifo, "non è un file ordinario"},
        {link, "collegamento simbolico"},
        {QStringLiteral("/dev/null"), "non è un file ordinario"},
    };
    // Each target is refused with exit 1 and its own message, even with --force.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        const ProgramRun run =
            history({QStringLiteral("--database"), database(), QStringLiteral("backup"),
                     QStringLiteral("--force"), c.path});
        EXPECT_EQ(run.code, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.said))) << run.err.toStdString();
    }
    struct stat info {};
    // lstat, not stat, so the FIFO and the link are examined themselves, and each target keeps its
    // kind after the refusals.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    const QString copy = dir.filePath(QStringLiteral("copia.sqlite"));
    {
        QFile old(copy);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("vecchia");
        // The old copy is also readable by others (0604), so a 0600 result shows the new file did
        // not keep these permissions.
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadOther);
    }
    const ProgramRun run = history({QStringLiteral("--database"), database(),
                                    QStringLiteral("backup"), QStringLiteral("--force"), copy});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No partial file remains after the successful replace either.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*parziale*")}, QDir::Files),
              QStringList());
}

} // namespace
