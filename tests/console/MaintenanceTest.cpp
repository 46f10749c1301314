// The maintenance area's password, and the log viewer's launch.
#include "app/LogViewerLauncher.h"
#include "app/MaintenancePasswordSetter.h"
#include "core/Failure.h"
#include "core/MaintenancePassword.h"
#include "firmware/FirmwareServer.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/dialogs/ModalAnswer.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTest>
#include <cstdio>

using TestSupport::waitUntil;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(MaintenancePasswordTest, OnlyTheExactPasswordMatches) {
    const MaintenancePassword::Stored stored =
        MaintenancePassword::Make(QStringLiteral("Forno#42"));
    EXPECT_NE(stored.hash, QStringLiteral("Forno#42"));
    EXPECT_FALSE(QByteArray::fromBase64(stored.hash.toLatin1()).contains("Forno"));
    EXPECT_TRUE(MaintenancePassword::Matches(QStringLiteral("Forno#42"), stored.salt, stored.hash));
    for (const char* wrong : {"forno#42", "Forno#4", "Forno#42 ", ""})
        EXPECT_FALSE(MaintenancePassword::Matches(QLatin1String(wrong), stored.salt, stored.hash))
            << wrong;
    // None set: nothing unlocks, the empty text included.
    EXPECT_FALSE(MaintenancePassword::Matches(QString(), QString(), QString()));
    EXPECT_FALSE(MaintenancePassword::Matches(QStringLiteral("x"), QString(), QString()));
    const MaintenancePassword::Stored again = MaintenancePassword::Make(QStringLiteral("Forno#42"));
    EXPECT_NE(again.salt, stored.salt) << "a fresh salt every time";
}

TEST(MaintenancePasswordTest, SetFromStandardInputIntoTheSettingsFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calidra.ini"));
    std::FILE* input = std::tmpfile();
    std::fputs("Forno#42\n", input);
    std::rewind(input);
    EXPECT_EQ(SetMaintenancePassword(file, input), 0);
    std::fclose(input);
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_TRUE(MaintenancePassword::Matches(
        QStringLiteral("Forno#42"),
        settings.value(QStringLiteral("Maintenance/PasswordSalt")).toString(),
        settings.value(QStringLiteral("Maintenance/PasswordHash")).toString()));
    EXPECT_FALSE(readAll(file).contains("Forno#42"));
}

class Maintenance : public ConsoleFixture {
protected:
    // Double-clicks the unmarked strip and types `password` into the prompt.
    void unlockWith(const QString& password) {
        ModalAnswer answer([password](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            QTest::keyClicks(edit, password);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseDClick(find<QWidget>("rctSpacer4"), Qt::LeftButton);
        EXPECT_TRUE(answer.answered());
    }
    bool areaShown() {
        return find<QWidget>("pnlAdvanced")->isVisible() &&
               find<QWidget>("pnlAdvancedTools")->isVisible();
    }
};

TEST_F(Maintenance, ThePasswordOpensTheAreaAndCloseHidesIt) {
    const MaintenancePassword::Stored stored =
        MaintenancePassword::Make(QStringLiteral("Forno#42"));
    config.maintenancePasswordSalt = stored.salt;
    config.maintenancePasswordHash = stored.hash;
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

TEST_F(Maintenance, WithNoPasswordSetNothingUnlocks) {
    start();
    unlockWith(QString());
    EXPECT_FALSE(areaShown());
}

TEST_F(Maintenance, LogViewerGetsThePathAsOneArgument) {
    start();
    const QString exe = config.exeDirOrDefault();
    EXPECT_EQ(LaunchLogViewer(exe, QStringLiteral("/tmp/x.log")),
              QStringLiteral("Impossibile trovare l'applicazione LogViewer"));

    // A stand-in viewer that writes down the arguments it was given, one per line.
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    QFile viewer(LogViewerPath(exe));
    ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
    viewer.write(
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
            .arg(record)
            .toUtf8());
    viewer.close();
    viewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(LaunchLogViewer(exe, QString()), QStringLiteral("File di log non disponibile []"));
    EXPECT_EQ(LaunchLogViewer(exe, dir.filePath(QStringLiteral("none.log"))),
              QStringLiteral("File di log non disponibile [") +
                  dir.filePath(QStringLiteral("none.log")) + QLatin1Char(']'));

    const QString log = dir.filePath(QStringLiteral("Lotto \"7\" del giorno; $(ls).log"));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::WriteOnly));
    logFile.close();
    EXPECT_TRUE(LaunchLogViewer(exe, log).isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return QFileInfo::exists(record) && !readFile(record).isEmpty(); }));
    EXPECT_EQ(readFile(record), log + QLatin1Char('\n')) << "one argument, no shell";

    // The button: no preparation named, so no traffic log to show.
    find<QWidget>("btnViewLog")->setFocus();
    QTest::mouseClick(find<QWidget>("btnViewLog"), Qt::LeftButton);
    EXPECT_EQ(logMessages().last(), QStringLiteral("File di log non disponibile []"));
}

} // namespace

namespace {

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
    TestSupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(device.texts().isEmpty()) << "nothing is sent when the server cannot listen";
}

} // namespace
