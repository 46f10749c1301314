// "calidra --set-maintenance-password" as it is run over SSH: no display, no window system named,
// the password piped in. The console's executable is copied into a temporary folder, so the
// calidra.ini it writes lands beside it there.
#include "tests/support/EndsWithTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

// The result of one run; exitCode stays -1 when the console did not start, hung past the wait and
// was killed, or ended by a crash rather than by returning, so any of these fails the check that
// it is 0.
struct Outcome {
    int exitCode = -1;
    QString standardError;
};

// Runs the console once with the option and no display, writes `typed` to its standard input, then
// closes that input so the console reads end of input after the typed text instead of waiting for
// more.
Outcome SetPassword(const QString& console, const QByteArray& typed, const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these, the console could find a display or a window system and not behave as it does
    // over SSH.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so nothing the console writes
    // under a home or config folder reaches the real ones.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // AddressSanitizer's leak report at exit could turn a clean run into a non-zero exit code, so
    // leak detection is off here.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess process;
    process.setProcessEnvironment(environment);
    endsWithTest(process);
    process.start(console, {QStringLiteral("--set-maintenance-password")});
    if (!process.waitForStarted(10000))
        return {};
    process.write(typed);
    // Closing the write channel is what lets a console reading the piped password see end of
    // input.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    Outcome run;
    // A crash counts as -1 whatever exit code Qt reports for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(SetMaintenancePassword, WorksWithoutADisplayAndWritesTheSettingsBesideTheExecutable) {
    // Taken by this test or by someone else: either way a console that opened it would fail.
    QUdpSocket devicePort;
    // DontShareAddress keeps anyone else from binding the port while this socket holds it, so this
    // run succeeds only if setting a password never opens the device port.
    devicePort.bind(QHostAddress(QHostAddress::AnyIPv4), 12807, QUdpSocket::DontShareAddress);

    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("app")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("home")));
    const QString console = root.filePath(QStringLiteral("app/calidra"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CALIDRA_CONSOLE_BINARY), console));
    // The owner's execute bit is added so the copy can be started whatever permissions the copy
    // kept.
    QFile::setPermissions(console, QFile::permissions(console) | QFile::ExeOwner);
    const QString ini = root.filePath(QStringLiteral("app/calidra.ini"));
    const QString home = root.filePath(QStringLiteral("home"));

    // The trailing newline ends the one line the console reads as the new password.
    const Outcome set = SetPassword(console, "Forno#42\n", home);
    ASSERT_EQ(set.exitCode, 0) << qPrintable(set.standardError);
    EXPECT_TRUE(set.standardError.contains(QStringLiteral("password di manutenzione salvata in")))
        << qPrintable(set.standardError);
    // Standard input is a pipe, not a terminal, so no prompt may be printed.
    EXPECT_FALSE(set.standardError.contains(QStringLiteral("Nuova password")))
        << "no prompt for piped text";
    ASSERT_TRUE(QFile::exists(ini));
    // Masking with the group and other read and write bits must leave nothing, so only the owner's
    // bits can be set.
    EXPECT_EQ(QFile::permissions(ini) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions())
        << "readable by its owner only";
    {
        QSettings settings(ini, QSettings::IniFormat);
        const QStringList fields =
            settings.value(QStringLiteral("Maintenance/PasswordHash")).toString().split(u'$');
        // The value reads as "pbkdf2-sha256$<iterations>$<salt in base64>$<key in base64>", so
        // splitting on '$' gives exactly four fields.
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(fields.at(0), QStringLiteral("pbkdf2-sha256"));
        // The key is derived again from the typed password with the stored salt and iteration
        // count; 32 bytes is the length of a SHA-256 output, so it must match the stored key byte
        // for byte.
        EXPECT_EQ(QByteArray::fromBase64(fields.at(3).toLatin1()),
                  QPasswordDigestor::deriveKeyPbkdf2(
                      QCryptographicHash::Sha256, "Forno#42",
                      QByteArray::fromBase64(fields.at(2).toLatin1()), fields.at(1).toInt(), 32));
    }

    // An empty line removes the stored password rather than setting an empty one.
    const Outcome removed = SetPassword(console, "\n", home);
    ASSERT_EQ(removed.exitCode, 0) << qPrintable(removed.standardError);
    // A fresh QSettings reads the file as the second run left it, not as the earlier object cached
    // it.
    QSettings settings(ini, QSettings::IniFormat);
    EXPECT_FALSE(settings.contains(QStringLiteral("Maintenance/PasswordHash")));
}

} // namespace
