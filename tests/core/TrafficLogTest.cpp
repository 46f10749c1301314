/*
 * Exercises TrafficLog, which hands every UDP line to an optional memo at once and also appends it
 * to a file. With a preparation name, the text after the first '=' goes to Documents/Calidra/<safe
 * folder>/<yyyyMMdd>.log; without one, the whole line goes to a fallback file in the current
 * folder. File writes are gathered and land when the event-loop turn ends, on flush() or on
 * destruction, and large bursts are written in pieces. The preparation name and the clock are read
 * through functors on the fixture, so each test steers folder and day between calls.
 */
#include "core/TrafficLog.h"

#include "core/ConsoleConfig.h"
#include "core/ControlCharacters.h"
#include "core/ITrafficMemo.h"
#include "core/PreparationFolder.h"
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Records each memo line together with the thread that delivered it.
struct MemoCall {
    QString line;
    QThread* thread;
};

class FakeMemo final : public ITrafficMemo {
public:
    void AppendTrafficLine(const QString& line) override {
        QMutexLocker lock(&m_lock);
        m_calls.push_back({line, QThread::currentThread()});
    }
    std::vector<MemoCall> calls() const {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    QStringList lines() const {
        QStringList result;
        for (const MemoCall& call : calls())
            result << call.line;
        return result;
    }

private:
    mutable QMutex m_lock;
    std::vector<MemoCall> m_calls;
};

// Polls done() for up to five seconds, letting queued events and timers run for at most 10 ms per
// round; it returns false on timeout so the test fails instead of hanging.
template <typename Predicate>
bool WaitUntil(Predicate done) {
    QDeadlineTimer deadline(5s);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Whole file contents, or "<missing>" when the file cannot be opened, so absence compares like any
// other content.
QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists every entry, hidden and system ones included, so a stray file written in the wrong place
// cannot go unnoticed.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

class TrafficLogTest : public ::testing::Test {
protected:
    // The documents and current folders exist before each test, while the bin folder is never
    // created; the clock functor reads m_now under the lock, so SetNow changes what the log sees.
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_documents = m_root.filePath(QStringLiteral("documents"));
        m_current = m_root.filePath(QStringLiteral("current"));
        ASSERT_TRUE(QDir().mkpath(m_documents));
        ASSERT_TRUE(QDir().mkpath(m_current));
        m_config.documentsDir = m_documents;
        m_config.currentDir = m_current;
        m_config.exeDir = m_root.filePath(QStringLiteral("bin"));
        m_config.now = [this] {
            QMutexLocker lock(&m_lock);
            return m_now;
        };
    }

    // Gives TrafficLog a functor rather than a string, so SetPreparation between UDPLog calls
    // changes the name each later line is filed under.
    TrafficLog::PreparationName Preparation() {
        return [this] {
            QMutexLocker lock(&m_lock);
            return m_preparation;
        };
    }
    void SetPreparation(const QString& name) {
        QMutexLocker lock(&m_lock);
        m_preparation = name;
    }
    void SetNow(const QDateTime& now) {
        QMutexLocker lock(&m_lock);
        m_now = now;
    }
    // Expected preparation file: for folder "Prova 1" and day "20240309" it is
    // <documents>/Calidra/Prova 1/20240309.log.
    QString Calidra() const { return m_documents + QStringLiteral("/Calidra"); }
    QString DayFile(const QString& folder, const QString& day) const {
        return Calidra() + QLatin1Char('/') + folder + QLatin1Char('/') + day +
               QStringLiteral(".log");
    }

    QTemporaryDir m_root;
    QString m_documents;
    QString m_current;
    ConsoleConfig m_config;
    FakeMemo m_memo;
    QMutex m_lock;
    QString m_preparation;
    // Fixed start time 2024-03-09 10:00, which yields the day file name 20240309 used throughout.
    QDateTime m_now{QDate(2024, 3, 9), QTime(10, 0)};
};

} // namespace

TEST_F(TrafficLogTest, PreparationFileGetsTheLineWithoutItsPrefixAndTheMemoTheWholeLine) {
    SetPreparation(QStringLiteral("Prova 1"));
    TrafficLog log(m_config, Preparation(), &m_memo);

    log.UDPLog(QStringLiteral("Rcvd=#0001 25.5"));
    log.UDPLog(QStringLiteral("Sent="));
    // Only the text after "Rcvd=" reaches the preparation file; "Sent=" leaves nothing, and "P?",
    // having no '=', also becomes an empty line, as the three CR LF endings show.
    log.UDPLog(QStringLiteral("P?"));
    // flush() writes the gathered lines now instead of waiting for the event-loop turn to end.
    log.flush();

    const QString file = DayFile(QStringLiteral("Prova 1"), QStringLiteral("20240309"));
    EXPECT_EQ(log.UDPLogFile(), file);
    EXPECT_EQ(ReadAll(file), QByteArray("#0001 25.5\r\n\r\n\r\n"));
    EXPECT_EQ(m_memo.lines(), (QStringList{QStringLiteral("Rcvd=#0001 25.5"),
                                           QStringLiteral("Sent="), QStringLiteral("P?")}));
    // With a preparation set, nothing goes to the fallback file in the current folder.
    EXPECT_TRUE(Entries(m_current).isEmpty());
}

TEST_F(TrafficLogTest, WithoutPreparationTheFallbackFileGetsTheWholeLine) {
    TrafficLog log(m_config, Preparation(), nullptr);
    // The test program has no extension on Linux: ".log" is appended to its name.
    const QString fallback =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log");
    EXPECT_EQ(log.UDPLogFileName(), fallback);
    // UDPLogFilePath reports the configured exe folder with a trailing slash, while the fallback
    // lines below are read from the current folder.
    EXPECT_EQ(log.UDPLogFilePath(), m_config.exeDir + QLatin1Char('/'));

    // The name is read per line: "Rcvd=#1" is filed under "P", then clearing the name sends the
    // next line, prefix included, to the fallback file and empties UDPLogFile().
    SetPreparation(QStringLiteral("P"));
    log.UDPLog(QStringLiteral("Rcvd=#1"));
    EXPECT_FALSE(log.UDPLogFile().isEmpty());
    SetPreparation(QString());
    log.UDPLog(QStringLiteral("Sent=P?"));
    log.flush();

    EXPECT_TRUE(log.UDPLogFile().isEmpty());
    EXPECT_EQ(ReadAll(m_current + QLatin1Char('/') + fallback), QByteArray("Sent=P?\r\n"));

    // Renaming the fallback affects only later lines; the earlier file keeps its content.
    log.SetUDPLogFileName(QStringLiteral("other.log"));
    log.UDPLog(QStringLiteral("Sent=WHO"));
    log.flush();
    EXPECT_EQ(ReadAll(m_current + QStringLiteral("/other.log")), QByteArray("Sent=WHO\r\n"));
    EXPECT_EQ(ReadAll(m_current + QLatin1Char('/') + fallback), QByteArray("Sent=P?\r\n"));
}

TEST_F(TrafficLogTest, NewPreparationNameMovesTheNextLineAndLeavesTheOldFile) {
    TrafficLog log(m_config, Preparation(), &m_memo);
    SetPreparation(QStringLiteral("Brodo"));
    log.UDPLog(QStringLiteral("Rcvd=uno"));
    // Switching from "Brodo" to "Ragù" moves the next line to a new folder; the first file keeps
    // its one line, and UDPLogFile follows the newest name.
    SetPreparation(QStringLiteral("Ragù"));
    log.UDPLog(QStringLiteral("Rcvd=due"));
    log.flush();

    EXPECT_EQ(ReadAll(DayFile(QStringLiteral("Brodo"), QStringLiteral("20240309"))),
              QByteArray("uno\r\n"));
    EXPECT_EQ(ReadAll(DayFile(QStringLiteral("Ragù"), QStringLiteral("20240309"))),
              QByteArray("due\r\n"));
    EXPECT_EQ(log.UDPLogFile(), DayFile(QStringLiteral("Ragù"), QStringLiteral("20240309")));
}

TEST_F(TrafficLogTest, LineAfterLocalMidnightGoesToTheNextDaysFile) {
    TrafficLog log(m_config, Preparation(), &m_memo);
    SetPreparation(QStringLiteral("Notte"));
    SetNow(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)));
    log.UDPLog(QStringLiteral("Rcvd=prima"));
    // The day is taken from config.now for each line: one millisecond before midnight files under
    // 20241231, and midnight itself under 20250101.
    SetNow(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    log.UDPLog(QStringLiteral("Rcvd=dopo"));
    log.flush();

    EXPECT_EQ(ReadAll(DayFile(QStringLiteral("Notte"), QStringLiteral("20241231"))),
              QByteArray("prima\r\n"));
    EXPECT_EQ(ReadAll(DayFile(QStringLiteral("Notte"), QStringLiteral("20250101"))),
              QByteArray("dopo\r\n"));
}

TEST(PreparationFolderNameTest, MakesOneSafeFolderLevel) {
    // Each pair is an input name and its expected folder: separators, ':', wildcard and quote
    // characters, control characters and DEL become '_'; names made only of dots, leading and
    // trailing spaces and a trailing run of dots and spaces are replaced too. Reserved device
    // names get a leading '_', case-insensitively and even with an extension, while COM10 and
    // CONSOLE stay as they are; "AUX." becomes "AUX_", which is no longer reserved, and the empty
    // name becomes "_".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Prova 1"), QStringLiteral("Prova 1")},
        {QStringLiteral("Crème brûlée"), QStringLiteral("Crème brûlée")},
        {QStringLiteral("v1.2"), QStringLiteral("v1.2")},
        {QStringLiteral("a\\b"), QStringLiteral("a_b")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral("C:x"), QStringLiteral("C_x")},
        {QStringLiteral("x*?\"<>|"), QStringLiteral("x______")},
        {QStringLiteral("tab\there\x7f"), QStringLiteral("tab_here_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("__")},
        {QStringLiteral("..."), QStringLiteral("___")},
        {QStringLiteral(".hidden"), QStringLiteral(".hidden")},
        {QStringLiteral("a/../../b"), QStringLiteral("a_.._.._b")},
        {QStringLiteral(" x "), QStringLiteral("_x_")},
        {QStringLiteral("fine. ."), QStringLiteral("fine___")},
        {QStringLiteral("CON"), QStringLiteral("_CON")},
        {QStringLiteral("con.txt"), QStringLiteral("_con.txt")},
        {QStringLiteral("Nul .log"), QStringLiteral("_Nul .log")},
        {QStringLiteral("com1"), QStringLiteral("_com1")},
        {QStringLiteral("LPT9.a.b"), QStringLiteral("_LPT9.a.b")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
        {QStringLiteral("CONSOLE"), QStringLiteral("CONSOLE")},
        {QStringLiteral("AUX."), QStringLiteral("AUX_")},
        {QString(), QStringLiteral("_")},
    };
    // qPrintable labels each failure with the input name.
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(PreparationFolderName(name), folder) << qPrintable(name);
}

TEST_F(TrafficLogTest, HostileNamesEndDirectlyInsideCalidra) {
    TrafficLog log(m_config, Preparation(), &m_memo);
    const QString names[] = {
        QStringLiteral("a\\b"),      QStringLiteral("a/b"),      QStringLiteral("C:\\x"),
        QStringLiteral(".."),        QStringLiteral("."),        QStringLiteral("../.."),
        QStringLiteral(" x "),       QStringLiteral("CON"),      QStringLiteral("nul.txt"),
        QStringLiteral("tab\there"), QStringLiteral("bell\x07"), QStringLiteral("a/../../b"),
        QStringLiteral("/abs"),      QStringLiteral("x*?\"<>|"), QStringLiteral("dot."),
    };
    // Canonical paths resolve symbolic links and dot segments, so the parent comparison below
    // holds even when the temporary folder sits behind a link.
    const QString calidra = QDir(Calidra()).absolutePath();
    for (const QString& name : names) {
        SetPreparation(name);
        log.UDPLog(QStringLiteral("Rcvd=") + name);
        log.flush();
        const QFileInfo file(log.UDPLogFile());
        ASSERT_TRUE(file.isFile()) << qPrintable(name);
        // file.canonicalPath() is the folder holding the log; its own parent must be Calidra,
        // which proves exactly one folder level whatever the name held.
        const QFileInfo folder(file.canonicalPath());
        EXPECT_EQ(folder.canonicalPath(), QFileInfo(calidra).canonicalFilePath())
            << qPrintable(name);
        EXPECT_NE(folder.fileName(), QStringLiteral("."));
        EXPECT_NE(folder.fileName(), QStringLiteral(".."));
        // With the prefix stripped, the name must appear escaped and Windows-1252 encoded at the
        // end of the file.
        EXPECT_TRUE(ReadAll(file.filePath())
                        .endsWith(EncodeWindows1252(EscapeControlCharacters(name)) + "\r\n"))
            << qPrintable(name);
    }
    // No name may escape into the documents folder or fall back to the current folder.
    EXPECT_EQ(Entries(m_documents), QStringList{QStringLiteral("Calidra")});
    EXPECT_TRUE(Entries(m_current).isEmpty());
}

TEST_F(TrafficLogTest, FolderThatCannotBeCreatedWritesNothingButKeepsFileNameAndMemo) {
    QFile blocker(Calidra()); // a file where the "Calidra" folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep");
    blocker.close();
    SetPreparation(QStringLiteral("Prova"));
    // The log is made after the blocker exists, so the first line already meets a folder that
    // cannot be created.
    TrafficLog log(m_config, Preparation(), &m_memo);

    log.UDPLog(QStringLiteral("Rcvd=#1"));
    log.flush();

    // The day file path is still reported even though it was never created.
    EXPECT_EQ(log.UDPLogFile(), DayFile(QStringLiteral("Prova"), QStringLiteral("20240309")));
    EXPECT_FALSE(QFileInfo::exists(log.UDPLogFile()));
    EXPECT_EQ(ReadAll(Calidra()), QByteArray("keep"));
    // A failed preparation folder does not divert lines to the fallback file, and the memo still
    // gets the line.
    EXPECT_TRUE(Entries(m_current).isEmpty());
    EXPECT_EQ(m_memo.lines(), QStringList{QStringLiteral("Rcvd=#1")});
}

TEST_F(TrafficLogTest, MemoGetsEveryLineInCallOrder) {
    TrafficLog log(m_config, Preparation(), &m_memo);
    // The memo gets each line synchronously inside UDPLog, with no flush or event processing
    // needed.
    for (const char* line : {"Rcvd=1", "Sent=2", "Sent=3", "Rcvd=4"})
        log.UDPLog(QLatin1String(line));

    EXPECT_EQ(m_memo.lines(), (QStringList{QStringLiteral("Rcvd=1"), QStringLiteral("Sent=2"),
                                           QStringLiteral("Sent=3"), QStringLiteral("Rcvd=4")}));
}

TEST_F(TrafficLogTest, LinesOfOneTurnAreWrittenTogetherWhenTheTurnEnds) {
    SetPreparation(QStringLiteral("Turno"));
    const QString file = DayFile(QStringLiteral("Turno"), QStringLiteral("20240309"));
    {
        TrafficLog log(m_config, Preparation(), &m_memo);
        for (const char* line : {"Rcvd=#1", "Sent=RUN", "Rcvd=#2"})
            log.UDPLog(QLatin1String(line));
        EXPECT_EQ(m_memo.lines().size(), 3) << "the memo has them at once";
        EXPECT_EQ(ReadAll(file), QByteArray("<missing>")) << "the file when the turn is over";
        // WaitUntil processes events, which ends the turn; all three lines then arrive together in
        // call order.
        EXPECT_TRUE(WaitUntil([&] { return ReadAll(file) == "#1\r\nRUN\r\n#2\r\n"; }));

        log.UDPLog(QStringLiteral("Rcvd=#3")); // the last line before the log goes
    }
    // Destroying the log writes the line still pending, so nothing gathered is lost at teardown.
    EXPECT_EQ(ReadAll(file), QByteArray("#1\r\nRUN\r\n#2\r\n#3\r\n"));
}

TEST_F(TrafficLogTest, AFloodIsWrittenInBoundedPiecesInOrder) {
    TrafficLog log(m_config, Preparation(), nullptr);
    const QString fallback = m_current + QLatin1Char('/') + log.UDPLogFileName();
    QByteArray expected;
    for (int i = 0; i < 20000; ++i) { // about 200 KiB in one turn
        const QString line = QStringLiteral("Rcvd=#%1 some status text").arg(i);
        log.UDPLog(line);
        expected += line.toLatin1() + "\r\n";
    }
    // Within one turn and with no event processing, part of the flood is already on disk and part
    // is still held, so buffering per turn has an upper bound.
    EXPECT_GT(QFileInfo(fallback).size(), 0) << "not all held until the end of the turn";
    EXPECT_LT(QFileInfo(fallback).size(), expected.size());
    log.flush();
    // After flush the file holds all 20000 lines in order, byte for byte.
    EXPECT_EQ(ReadAll(fallback), expected);
}

TEST_F(TrafficLogTest, AFolderThatCouldNotBeMadeIsTriedAgainASecondLater) {
    QFile blocker(Calidra());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetPreparation(QStringLiteral("Dopo"));
    TrafficLog log(m_config, Preparation(), &m_memo);
    log.UDPLog(QStringLiteral("Rcvd=perso"));
    // Removing the blocker makes the folder creatable, but the next attempt waits for the
    // one-second retry.
    ASSERT_TRUE(QFile::remove(Calidra()));
    // m_now becomes start plus 999 ms, still inside the one-second wait, so this line is lost too.
    SetNow(m_now.addMSecs(999));
    log.UDPLog(QStringLiteral("Rcvd=ancora perso")); // not asked of the file system every line
    // m_now now reads start plus 1000 ms, exactly one second after the failure, so the folder is
    // made and only this line is written.
    SetNow(m_now.addMSecs(1));
    log.UDPLog(QStringLiteral("Rcvd=scritto"));
    log.flush();
    EXPECT_EQ(ReadAll(DayFile(QStringLiteral("Dopo"), QStringLiteral("20240309"))),
              QByteArray("scritto\r\n"));
}

// One datagram is one line: a name holding CR LF cannot write a bare "Sent=STOP" line of its own,
// and an escape sequence lands as visible text, in the fallback file, the preparation file and the
// memo alike. The line ends and the code page stay as they were.
TEST_F(TrafficLogTest, ControlCharactersInsideALineAreWrittenAsVisibleEscapes) {
    struct Case {
        const char* what;
        QString line;
        QByteArray written; // in the fallback file, prefix included
    };
    const Case cases[] = {
        {"forged line", QStringLiteral("Sent=PR=Lotto9\r\nSent=STOP"),
         "Sent=PR=Lotto9\\r\\nSent=STOP"},
        {"terminal escape", QStringLiteral("Rcvd=$R\x1b[2J"), "Rcvd=$R\\x1b[2J"},
        {"NUL, tab, DEL", QStringLiteral("Rcvd=a") + QChar(0) + QStringLiteral("b\tc\x7f"),
         "Rcvd=a\\x00b\\tc\\x7f"},
        {"C1 and line separator", QStringLiteral("Rcvd=") + QChar(0x85) + QChar(0x2028),
         "Rcvd=\\x85\\u2028"},
        {"backslashes and letters stay", QStringLiteral("Rcvd=C:\\dir è"), "Rcvd=C:\\dir \xE8"},
    };
    TrafficLog log(m_config, Preparation(), &m_memo);
    const QString fallback = m_current + QLatin1Char('/') + log.UDPLogFileName();
    QByteArray expected;
    for (const Case& c : cases) {
        log.UDPLog(c.line);
        expected += c.written + "\r\n";
        // The memo sees the escaped line, prefix included, right after each UDPLog call.
        EXPECT_EQ(m_memo.lines().last(), QString::fromLatin1(c.written)) << c.what;
    }
    log.flush();
    EXPECT_EQ(ReadAll(fallback), expected);

    SetPreparation(QStringLiteral("Lotto9"));
    log.UDPLog(cases[0].line);
    log.flush();
    // In the preparation file only the first "Sent=" is stripped; the escaped CR LF keeps
    // "Sent=STOP" inside the same line.
    EXPECT_EQ(ReadAll(DayFile(QStringLiteral("Lotto9"), QStringLiteral("20240309"))),
              QByteArray("PR=Lotto9\\r\\nSent=STOP\r\n"));
}

TEST(ControlCharactersTest, ACleanLineIsTheSameStringWithoutACopy) {
    const QString clean = QStringLiteral("Rcvd=#R 1 064.5 110.0 00600 H1 0000 è ß 漢");
    EXPECT_FALSE(HasControlCharacters(clean));
    // Equal constData pointers show that a line without control characters is returned sharing the
    // input's data rather than copied.
    EXPECT_EQ(EscapeControlCharacters(clean).constData(), clean.constData());
    const QString dirty = clean + QLatin1Char('\n');
    EXPECT_TRUE(HasControlCharacters(dirty));
    // The trailing LF becomes the two characters backslash and n.
    EXPECT_EQ(EscapeControlCharacters(dirty), clean + QStringLiteral("\\n"));
}
