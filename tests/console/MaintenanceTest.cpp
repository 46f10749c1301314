// The maintenance area's password, and the log viewer's launch.
#include "app/LogViewerLauncher.h"
#include "app/MaintenancePasswordSetter.h"
#include "core/Failure.h"
#include "core/MaintenancePassword.h"
#include "firmware/FirmwareServer.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/dialogs/ModalAnswer.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPasswordDigestor>
#include <QTcpServer>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads as containing
// nothing rather than failing the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Most hashes here are made with the fewest iterations allowed: the count is a parameter of the
// stored form, and the full count costs seconds under the sanitizers.
constexpr int kFew = MaintenancePassword::kMinIterations;

// When the second argument (the salt) is empty, Matches checks against the one-key stored form in
// the third; the wrong attempts cover letter case, a dropped last character, a trailing space and
// the empty text.
TEST(MaintenancePasswordTest, OnlyTheExactPasswordMatches) {
    const QString stored = MaintenancePassword::Make(QStringLiteral("Forno#42"), kFew);
    EXPECT_FALSE(stored.contains(QStringLiteral("Forno")));
    EXPECT_TRUE(MaintenancePassword::Matches(QStringLiteral("Forno#42"), QString(), stored));
    for (const char* wrong : {"forno#42", "Forno#4", "Forno#42 ", ""})
        EXPECT_FALSE(MaintenancePassword::Matches(QLatin1String(wrong), QString(), stored))
            << wrong;
    // None set: nothing unlocks, the empty text included.
    EXPECT_FALSE(MaintenancePassword::Matches(QString(), QString(), QString()));
    EXPECT_FALSE(MaintenancePassword::Matches(QStringLiteral("x"), QString(), QString()));
    const QString again = MaintenancePassword::Make(QStringLiteral("Forno#42"), kFew);
    // Field 2 of the dollar-separated form is the salt, so two hashes of the same password that
    // differ there show a salt is drawn for each Make.
    EXPECT_NE(again.section(u'$', 2, 2), stored.section(u'$', 2, 2)) << "a fresh salt every time";
}

// Without a count Make uses its default, pinned here at 600000, and the stored form has four
// dollar-separated fields: algorithm, iteration count, a 16-byte base64 salt and the base64 hash.
TEST(MaintenancePasswordTest, NewHashesNameTheirParameters) {
    const QString stored = MaintenancePassword::Make(QStringLiteral("Forno#42"));
    const QStringList fields = stored.split(u'$');
    ASSERT_EQ(fields.size(), 4) << qPrintable(stored);
    EXPECT_EQ(fields.at(0), QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(fields.at(1), QStringLiteral("600000"));
    EXPECT_EQ(QByteArray::fromBase64(fields.at(2).toLatin1()).size(), 16);
    // The hash is plain PBKDF2-HMAC-SHA-256 of the UTF-8 password with those parameters.
    EXPECT_EQ(QByteArray::fromBase64(fields.at(3).toLatin1()),
              QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "Forno#42",
                                                 QByteArray::fromBase64(fields.at(2).toLatin1()),
                                                 600000, 32));
}

// One row of the StoredForms table: the two settings values as they would be read from the file,
// and what Read and Matches must make of them.
struct StoredCase {
    const char* name;
    QString salt; // PasswordSalt
    QString hash; // PasswordHash
    bool usable;  // read; otherwise reported, unless nothing was set
    bool unlocks; // with "Forno#42"
};

// Lets gtest print a row by its name alone instead of dumping its QString members.
void PrintTo(const StoredCase& row, std::ostream* out) {
    *out << row.name;
}

// Worked out by another PBKDF2-HMAC-SHA-256 (Python's hashlib) for "Forno#42" and the salt
// "0123456789abcdef": at 120,000 iterations, as an older console stored it in two keys, and at
// 1,000.
const QString kSalt = QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZg==");
const QString kLegacyHash = QStringLiteral("PSsEOGK/GTateclP6n5M+W+PUvy1CEHm4RBiUg3SnZk=");
const QString kFewHash = QStringLiteral("/2AWQTelOBxu6i3FVxy6gJoIVT1deUWTqJwqS4AQaE4=");
const QString kOtherSalt = QStringLiteral("c3RhbGU=");

// Builds "pbkdf2-sha256$<iterations>$<salt>$<hash>"; by default the salt and hash are those worked
// out at 1,000 iterations, so only the count "1000" gives a form that unlocks.
QString OneKey(const QString& iterations, const QString& salt = kSalt,
               const QString& hash = kFewHash) {
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(iterations, salt, hash);
}

class StoredForms : public ::testing::TestWithParam<StoredCase> {};

// Read returns an optional and fills problem when it refuses; both keys empty is the unset case,
// which is refused without a problem, so problem stays empty exactly when the row is usable or
// nothing was set.
TEST_P(StoredForms, ReadOrRefused) {
    const StoredCase& row = GetParam();
    QString problem;
    EXPECT_EQ(MaintenancePassword::Read(row.salt, row.hash, &problem).has_value(), row.usable);
    const bool nothingSet = row.salt.isEmpty() && row.hash.isEmpty();
    EXPECT_EQ(problem.isEmpty(), row.usable || nothingSet) << qPrintable(problem);
    EXPECT_EQ(MaintenancePassword::Matches(QStringLiteral("Forno#42"), row.salt, row.hash),
              row.unlocks);
}

// The rows bound the count: 1000 reads, 999 and 10000001 are refused, as are zero, a minus or plus
// sign, a twenty-digit count and none. 1001 reads but does not unlock, since the hash was made at
// 1,000. A salt key beside the one-key form is ignored, while the two-key form needs both keys.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredForms,
    ::testing::Values(
        StoredCase{"NoneSet", QString(), QString(), false, false},
        StoredCase{"OneKey", QString(), OneKey(QStringLiteral("1000")), true, true},
        StoredCase{"OneKeyWithAStaleSaltKey", kOtherSalt, OneKey(QStringLiteral("1000")), true,
                   true},
        StoredCase{"TwoKeysOfOlderConsoles", kSalt, kLegacyHash, true, true},
        StoredCase{"CountNotTheOneHashedWith", QString(), OneKey(QStringLiteral("1001")), true,
                   false},
        StoredCase{"TooFewIterations", QString(), OneKey(QStringLiteral("999")), false, false},
        StoredCase{"TooManyIterations", QString(), OneKey(QStringLiteral("10000001")), false,
                   false},
        StoredCase{"ZeroIterations", QString(), OneKey(QStringLiteral("0")), false, false},
        StoredCase{"NegativeIterations", QString(), OneKey(QStringLiteral("-1000")), false, false},
        StoredCase{"SignedIterations", QString(), OneKey(QStringLiteral("+1000")), false, false},
        StoredCase{"HugeIterations", QString(), OneKey(QStringLiteral("99999999999999999999")),
                   false, false},
        StoredCase{"NoIterations", QString(), OneKey(QString()), false, false},
        StoredCase{"OtherAlgorithm", QString(),
                   QStringLiteral("pbkdf2-sha1$1000$") + kSalt + u'$' + kFewHash, false, false},
        StoredCase{"FieldMissing", QString(), QStringLiteral("pbkdf2-sha256$1000$") + kFewHash,
                   false, false},
        StoredCase{"FieldTooMany", QString(), OneKey(QStringLiteral("1000")) + QStringLiteral("$x"),
                   false, false},
        StoredCase{"EmptySalt", QString(), OneKey(QStringLiteral("1000"), QString()), false, false},
        StoredCase{"SaltNotBase64", QString(),
                   OneKey(QStringLiteral("1000"), QStringLiteral("%%%")), false, false},
        StoredCase{"HashCutShort", QString(),
                   OneKey(QStringLiteral("1000"), kSalt, kFewHash.left(20)), false, false},
        StoredCase{"TwoKeysHashMissing", kSalt, QString(), false, false},
        StoredCase{"TwoKeysSaltMissing", QString(), kLegacyHash, false, false}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// The two-key form hashes with its separate salt key, so the same hash under another salt, or a
// differently cased password, does not match.
TEST(MaintenancePasswordTest, TwoKeysUnlockOnlyWithTheirOwnSalt) {
    EXPECT_FALSE(MaintenancePassword::Matches(QStringLiteral("Forno#42"), kOtherSalt, kLegacyHash));
    EXPECT_FALSE(MaintenancePassword::Matches(QStringLiteral("forno#42"), kSalt, kLegacyHash));
}

// The settings file's permissions, without the "user" bits Qt adds for the current user.
QFileDevice::Permissions PermissionsOf(const QString& file) {
    // Masks out the user bits so the comparison sees only owner, group and other bits.
    return QFile::permissions(file) &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// SetMaintenancePassword reads the typed line from a FILE*; a temporary file rewound to its start
// plays standard input, kFew keeps the hashing quick, and the tool's exit code is returned.
int SetFrom(const QString& file, const char* typed) {
    std::FILE* input = std::tmpfile();
    std::fputs(typed, input);
    std::rewind(input);
    const int code = SetMaintenancePassword(file, input, kFew);
    std::fclose(input);
    return code;
}

// Each case starts from a fresh folder, with or without a settings file; afterwards the salt key
// must be gone, the hash key present only if a password was typed, the file narrowed to owner read
// and write, and unrelated keys kept.
TEST(MaintenancePasswordTest, SetFromStandardInputIntoTheSettingsFile) {
    struct Case {
        const char* name;
        const char* before; // the file's text; nullptr: no file
        QFileDevice::Permissions permissions;
        const char* typed;
        bool hashStored;
    };
    const QFileDevice::Permissions wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // A line ending of "\n", "\r\n" or none at all ends the password; an empty line or no input at
    // all removes the stored password, including the older two keys.
    const Case cases[] = {
        {"NewFile", nullptr, {}, "Forno#42\n", true},
        {"WideFileNarrowed", "[Network]\nDebugPort=12811\n", wide, "Forno#42\r\n", true},
        {"OlderTwoKeysReplaced", "[Maintenance]\nPasswordSalt=abc\nPasswordHash=def\n", wide,
         "Forno#42", true},
        {"EmptyLineRemoves", "[Maintenance]\nPasswordSalt=abc\nPasswordHash=def\n", wide, "\n",
         false},
        {"NothingAtAllRemoves", "[Maintenance]\nPasswordHash=def\n", wide, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("calidra.ini"));
        if (c.before) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.before);
            out.close();
            ASSERT_TRUE(QFile::setPermissions(file, c.permissions));
        }
        EXPECT_EQ(SetFrom(file, c.typed), 0);
        QSettings settings(file, QSettings::IniFormat);
        EXPECT_FALSE(settings.contains(QStringLiteral("Maintenance/PasswordSalt")));
        EXPECT_EQ(settings.contains(QStringLiteral("Maintenance/PasswordHash")), c.hashStored);
        if (!c.hashStored)
            continue;
        EXPECT_TRUE(MaintenancePassword::Matches(
            QStringLiteral("Forno#42"), QString(),
            settings.value(QStringLiteral("Maintenance/PasswordHash")).toString()));
        // The raw file text is searched as well, so the password appears nowhere in the file, not
        // merely absent from the hash key.
        EXPECT_FALSE(readAll(file).contains("Forno#42"));
        EXPECT_EQ(PermissionsOf(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << "readable by its owner only";
        if (c.before && QByteArray(c.before).contains("DebugPort")) {
            EXPECT_EQ(settings.value(QStringLiteral("Network/DebugPort")).toInt(), 12811)
                << "the other keys stay";
        }
    }
}

// A line of 1,025 bytes is refused with exit code 2 and no file is created, while 1,024 bytes
// before the line ending are accepted, putting the limit exactly between the two.
TEST(MaintenancePasswordTest, TooLongALineChangesNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calidra.ini"));
    const std::string longLine = std::string(1025, 'x') + "\n";
    EXPECT_EQ(SetFrom(file, longLine.c_str()), 2);
    EXPECT_FALSE(QFileInfo::exists(file));
    const std::string longest = std::string(1024, 'x') + "\r\n";
    EXPECT_EQ(SetFrom(file, longest.c_str()), 0) << "1,024 bytes and a carriage return fit";
}

// Typed on a terminal: the password is not echoed, and the terminal's settings come back.
TEST(MaintenancePasswordTest, FromATerminalWithoutEcho) {
    int master = -1;
    int slave = -1;
    // openpty gives a pseudo-terminal pair: the slave end is what SetMaintenancePassword reads
    // from as a terminal, and the master end acts as keyboard and screen.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    // Echo must be on at the start, or the later check that the settings come back would prove
    // nothing.
    ASSERT_TRUE(before.c_lflag & ECHO);
    std::FILE* terminal = fdopen(slave, "r");
    ASSERT_NE(terminal, nullptr);

    // Types the password once echo is off, as a person would after the prompt.
    std::thread typist([&] {
        // The typist waits, for at most five seconds, until echo is cleared on the slave and only
        // then writes to the master, since text typed earlier would be echoed back.
        const QDeadlineTimer deadline(5000);
        termios now{};
        while (!deadline.hasExpired() && tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const char typed[] = "Forno#42\n";
        EXPECT_EQ(write(master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
    });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calidra.ini"));
    // Blocks reading the slave until the typist's line arrives; joining afterwards lets the
    // thread's own expectation finish before the terminal is inspected.
    EXPECT_EQ(SetMaintenancePassword(file, terminal, kFew), 0);
    typist.join();

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's settings come back";
    // What the terminal showed: nothing of the password.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char shown[256];
    const ssize_t count = read(master, shown, sizeof shown);
    EXPECT_FALSE(QByteArray(shown, int(std::max<ssize_t>(count, 0))).contains("Forno"));
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(MaintenancePassword::Matches(
        QStringLiteral("Forno#42"), QString(),
        settings.value(QStringLiteral("Maintenance/PasswordHash")).toString()));
    // Closing the stream also closes the slave descriptor that fdopen wrapped, so only the master
    // is closed separately.
    std::fclose(terminal);
    close(master);
}

// Drives the console window's maintenance area: unlocking through the password dialog and checking
// that both of its panels are visible.
class Maintenance : public ConsoleFixture {
protected:
    // Double-clicks the unmarked strip and types `password` into the prompt.
    void unlockWith(const QString& password) {
        // ModalAnswer runs this callback on the dialog once it opens: it checks that the field
        // hides its text, types the password and presses Return.
        ModalAnswer answer([password](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(edit, password);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // The double-click on the strip opens the modal prompt, and answered() confirms the
        // callback actually ran.
        QTest::mouseDClick(find<QWidget>("rctSpacer4"), Qt::LeftButton);
        EXPECT_TRUE(answer.answered());
    }
    bool areaShown() {
        return find<QWidget>("pnlAdvanced")->isVisible() &&
               find<QWidget>("pnlAdvancedTools")->isVisible();
    }
};

// The hash goes in through config before start; the wrongly cased attempt must leave the area
// hidden, the exact one shows both panels, and the Close button hides the area again.
TEST_F(Maintenance, ThePasswordOpensTheAreaAndCloseHidesIt) {
    config.maintenancePasswordHash = MaintenancePassword::Make(QStringLiteral("Forno#42"), kFew);
    start({QStringLiteral("-*t")});
    EXPECT_FALSE(find<QWidget>("pnlAdvanced")->isVisible()) << "-*t alone shows nothing";
    unlockWith(QStringLiteral("forno#42"));
    EXPECT_FALSE(areaShown()) << "letter case matters";
    unlockWith(QStringLiteral("Forno#42"));
    EXPECT_TRUE(areaShown());
    find<QWidget>("btnClose")->setFocus();
    QTest::mouseClick(find<QWidget>("btnClose"), Qt::LeftButton);
    EXPECT_FALSE(find<QWidget>("pnlAdvanced")->isVisible());
}

// With no hash configured, even the empty password leaves the area hidden.
TEST_F(Maintenance, WithNoPasswordSetNothingUnlocks) {
    start();
    unlockWith(QString());
    EXPECT_FALSE(areaShown());
}

// LaunchLogViewer returns an operator message on failure and an empty string on success; the first
// call, before any viewer exists, reports that it cannot find one.
TEST_F(Maintenance, LogViewerGetsThePathAsOneArgument) {
    start();
    const QString exe = config.exeDirOrDefault();
    EXPECT_EQ(LaunchLogViewer(exe, QStringLiteral("/tmp/x.log")),
              QStringLiteral("Impossibile trovare l'applicazione LogViewer"));

    // A stand-in viewer that writes down the arguments it was given, one per line.
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    QFile viewer(LogViewerPath(exe));
    ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
    // The viewer written here is a shell script that prints each argument on its own line into the
    // record file, so the record shows how many arguments arrived.
    viewer.write(
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
            .arg(record)
            .toUtf8());
    viewer.close();
    viewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // With a viewer present, an empty or missing log path is refused, with the path shown between
    // brackets.
    EXPECT_EQ(LaunchLogViewer(exe, QString()), QStringLiteral("File di log non disponibile []"));
    EXPECT_EQ(LaunchLogViewer(exe, dir.filePath(QStringLiteral("none.log"))),
              QStringLiteral("File di log non disponibile [") +
                  dir.filePath(QStringLiteral("none.log")) + QLatin1Char(']'));

    // The name holds quotes, a semicolon and a command substitution that a shell would split or
    // run, so a record equal to the full path on one line shows it was passed as a single
    // argument.
    const QString log = dir.filePath(QStringLiteral("Lotto \"7\" del giorno; $(ls).log"));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::WriteOnly));
    logFile.close();
    EXPECT_TRUE(LaunchLogViewer(exe, log).isEmpty());
    // The viewer runs as a separate process, so the test waits until the record exists and has
    // content.
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo::exists(record) && !readFile(record).isEmpty(); }));
    EXPECT_EQ(readFile(record), log + QLatin1Char('\n')) << "one argument, no shell";

    // The button: no preparation named, so no traffic log to show.
    find<QWidget>("btnViewLog")->setFocus();
    QTest::mouseClick(find<QWidget>("btnViewLog"), Qt::LeftButton);
    // The button reports its failure in the operator log, whose last line, stripped of its time
    // stamp, is compared.
    EXPECT_EQ(logMessages().last(), QStringLiteral("File di log non disponibile []"));
}

} // namespace

namespace {

// deviceSpeaks gives the console the device's address, and a three-byte image in the exe folder is
// what StartOta offers: the device must receive "OTA", the firmware server must listen, and the
// log records the image's size and SHA-256 digest.
TEST_F(Maintenance, OtaStartsTheServerSendsAndRecordsTheImage) {
    start();
    deviceSpeaks();
    QFile image(QDir(config.exeDir).filePath(QStringLiteral("firmware.bin")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("abc");
    image.close();
    session->StartOta();
    ASSERT_TRUE(device.waitForCount(1));
    EXPECT_EQ(device.texts().last(), QStringLiteral("OTA"));
    EXPECT_TRUE(session->firmwareServer().isListening());
    const QStringList log = logMessages();
    EXPECT_TRUE(log.contains(QStringLiteral("Comando aggiornamento firmware inviato")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Immagine firmware: 3 byte, SHA-256 "
                       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")))
        << qPrintable(log.join(u'\n'));
}

// A listening QTcpServer holds the configured HTTP port, so the firmware server cannot bind it,
// and StartOta must throw a Failure whose message names that port.
TEST_F(Maintenance, OtaWithTheHttpPortTakenSendsNothing) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    config.httpPort = taken.serverPort();
    start();
    deviceSpeaks();
    try {
        session->StartOta();
        ADD_FAILURE() << "the server opened a taken port";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.message().contains(QString::number(config.httpPort)))
            << qPrintable(failure.message());
    }
    // Events run for 50 ms so that any command already queued would reach the device before the
    // check that none arrived.
    TestSupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(device.texts().isEmpty()) << "nothing is sent when the server cannot listen";
}

} // namespace
