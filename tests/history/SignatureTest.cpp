// Who wrote what and when, and who signed: a note keeps the time it was written and the system
// account beside its author, a correction is a new note naming the one it corrects and why, and
// an electronic signature needs the signer's own password, checked through a real PAM stack of the
// test's own (pam_wrapper with a service folder here, pam_userdb with a database written here):
// the right password signs, a wrong one writes nothing. All of it is in the chain and shown by
// list, the CSV and the PDF; a note written after a signature says so.
#include "record/EventText.h"
#include "record/OperatorName.h"
#include "tests/history/HistoryTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <iterator>

namespace {

class Signing : public History {
protected:
    void SetUp() override {
        pam = dir.filePath(QStringLiteral("pam"));
        ASSERT_TRUE(QDir().mkpath(pam));
        // The signers' passwords: Berkeley DB, key then value on alternate lines.
        QProcess load;
        load.start(QStringLiteral("db_load"),
                   {QStringLiteral("-T"), QStringLiteral("-t"), QStringLiteral("hash"),
                    QDir(pam).filePath(QStringLiteral("firmatari.db"))});
        ASSERT_TRUE(load.waitForStarted()) << "db_load (Debian: db-util) is missing";
        load.write((OperatorName::System() + QStringLiteral("\nsegreto-giusto\n")).toUtf8());
        load.closeWriteChannel();
        ASSERT_TRUE(load.waitForFinished(10000));
        ASSERT_EQ(load.exitCode(), 0) << load.readAllStandardError().toStdString();
        QFile service(QDir(pam).filePath(QStringLiteral("calidra")));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("auth required pam_userdb.so db=" +
                      QFile::encodeName(QDir(pam).filePath(QStringLiteral("firmatari"))) +
                      "\naccount required pam_permit.so\n");
    }

    // calidra-history with PAM's calls going to the service folder of this test.
    ProgramRun signing(const QStringList& arguments, const QByteArray& input) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kPamWrapper));
        environment.insert(QStringLiteral("PAM_WRAPPER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("PAM_WRAPPER_SERVICE_DIR"), pam);
        // The sanitizers' runtime need not come first when pam_wrapper is preloaded, and cannot
        // have libpam opened with RTLD_DEEPBIND (the variable pam_wrapper reads for it).
        environment.insert(QStringLiteral("UID_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":verify_asan_link_order=0"));
        QProcess process;
        process.setProcessEnvironment(environment);
        endsWithTest(process);
        process.start(QStringLiteral(CALIDRA_HISTORY_BINARY),
                      QStringList{QStringLiteral("--database"), database()} + arguments);
        process.write(input);
        process.closeWriteChannel();
        return Finished(process);
    }

    static constexpr const char* kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
    QString pam;
};

TEST_F(Signing, TheRightPasswordSignsAndAWrongOneWritesNothing) {
    ASSERT_TRUE(QFileInfo::exists(QString::fromLatin1(kPamWrapper)))
        << "pam_wrapper (Debian: libpam-wrapper) is missing";
    recordLinked(QStringLiteral("Lotto 7"), 5);
    const QString account = OperatorName::System();
    const QStringList sign{QStringLiteral("sign"), QStringLiteral("--preparation"),
                           QStringLiteral("Lotto 7"), QStringLiteral("--meaning"),
                           QStringLiteral("approvazione")};

    const QByteArray before = FileHash(database());
    const ProgramRun wrong =
        signing(sign, (account + QStringLiteral("\nsegreto-sbagliato\n")).toUtf8());
    EXPECT_EQ(wrong.code, 1) << wrong.out.toStdString() << wrong.err.toStdString();
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("account o password non validi")))
        << wrong.err.toStdString();
    EXPECT_EQ(FileHash(database()), before) << "a refused signature writes nothing";

    const ProgramRun right =
        signing(sign, (account + QStringLiteral("\nsegreto-giusto\n")).toUtf8());
    ASSERT_EQ(right.code, 0) << right.out.toStdString() << right.err.toStdString();
    const QRegularExpression said(
        QStringLiteral("^Firmato da [^\n]+ \\(%1\\) — approvazione — \\d\\d/\\d\\d/\\d{4} "
                       "\\d\\d:\\d\\d:\\d\\d UTC[+-]\\d\\d:\\d\\d — \"Lotto 7\"\n$")
            .arg(QRegularExpression::escape(account)));
    EXPECT_TRUE(said.match(right.out).hasMatch()) << right.out.toStdString();

    // Chained: the record still verifies, and the signature names the fingerprint it signed.
    const ProgramRun verify = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(verify.code, 0) << verify.err.toStdString();
    RecordReader reader(database());
    const auto events = reader.events(1);
    const auto signature = std::find_if(events.begin(), events.end(), [](const EventRow& e) {
        return e.kind == EventKind::Signature;
    });
    ASSERT_NE(signature, events.end());
    EXPECT_EQ(signature->audit.account, account);
    EXPECT_EQ(signature->detail, QStringLiteral("approvazione"));
    EXPECT_EQ(signature->audit.reason.size(), 71) << "a fingerprint: 8 groups of 8 hex digits";

    // A note written after it says so; list, the CSV and the PDF show the signature.
    const ProgramRun note =
        onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto 7"), QStringLiteral("--at"),
                  QStringLiteral("2024-05-02T09:00:03"), QStringLiteral("Aggiunta dopo")});
    ASSERT_EQ(note.code, 0) << note.err.toStdString();
    const ProgramRun list = onRecord({QStringLiteral("list")});
    EXPECT_TRUE(list.out.contains(QStringLiteral("\tFirmato da "))) << list.out.toStdString();
    const QString csv = dir.filePath(QStringLiteral("eventi.csv"));
    const QString pdf = dir.filePath(QStringLiteral("rapporto.pdf"));
    const ProgramRun exported = onRecord({QStringLiteral("export"), QStringLiteral("--preparation"),
                                          QStringLiteral("Lotto 7"), QStringLiteral("--events"),
                                          csv, QStringLiteral("--pdf"), pdf});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    QFile csvFile(csv);
    ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(csvFile.readAll());
    EXPECT_TRUE(table.contains(QStringLiteral("scritta dopo una firma"))) << table.toStdString();
    EXPECT_TRUE(table.contains(QStringLiteral("(account ") + account + QLatin1Char(')')))
        << table.toStdString();
    const QString report = pdfText(pdf);
    EXPECT_TRUE(report.contains(QStringLiteral("Firmato da"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("scritta dopo una firma"))) << report.toStdString();
}

// A note is never edited: its correction is a new note at the same moment, naming it and why, and
// both stay in the chain.
TEST_F(History, ACorrectionIsANewNoteNamingTheOneItCorrects) {
    recordLinked(QStringLiteral("Lotto 7"), 5);
    const ProgramRun note =
        onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto 7"), QStringLiteral("--at"),
                  QStringLiteral("2024-05-02T09:00:03"), QStringLiteral("Aggiunti 5 g")});
    ASSERT_EQ(note.code, 0) << note.err.toStdString();
    RecordReader first(database());
    const auto notes = first.events(1);
    const auto original = std::find_if(notes.begin(), notes.end(),
                                       [](const EventRow& e) { return e.kind == EventKind::Note; });
    ASSERT_NE(original, notes.end());
    EXPECT_TRUE(original->audit.writtenMs);
    EXPECT_EQ(original->audit.account, OperatorName::System());

    const ProgramRun correction =
        onRecord({QStringLiteral("note"), QStringLiteral("--preparation"),
                  QStringLiteral("Lotto 7"), QStringLiteral("--corrects"),
                  QString::number(original->audit.id), QStringLiteral("--reason"),
                  QStringLiteral("pesata rifatta"), QStringLiteral("Aggiunti 6 g")});
    ASSERT_EQ(correction.code, 0) << correction.err.toStdString();
    RecordReader reader(database());
    const auto events = reader.events(1);
    std::vector<EventRow> written;
    std::copy_if(events.begin(), events.end(), std::back_inserter(written),
                 [](const EventRow& e) { return e.kind == EventKind::Note; });
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].detail, QStringLiteral("Aggiunti 5 g")) << "the note stays as it was";
    EXPECT_EQ(written[1].detail, QStringLiteral("Aggiunti 6 g"));
    EXPECT_EQ(written[1].timeMs, written[0].timeMs);
    EXPECT_EQ(written[1].audit.corrects, original->audit.id);
    EXPECT_EQ(written[1].audit.reason, QStringLiteral("pesata rifatta"));
    EXPECT_TRUE(
        EventText::Audit(written[1], 7200, events)
            .contains(
                QStringLiteral("corregge la nota %1: pesata rifatta").arg(original->audit.id)));
    const ProgramRun verify = onRecord({QStringLiteral("verify")});
    EXPECT_EQ(verify.code, 0) << verify.err.toStdString();
}

} // namespace
