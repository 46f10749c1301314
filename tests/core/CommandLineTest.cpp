// The console's command line, its settings file and the install path record.
#include "core/CommandLine.h"

#include "core/DeploymentSettings.h"
#include "core/InstallPathRecord.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The values expected after parsing. An empty optional means the option was absent or could not be
// read.
struct CommandLineCase {
    QStringList arguments;
    bool phase1b;
    std::optional<qint32> maxrecord;
    bool advanced;
    bool tools;
    std::optional<QString> logFileName;
};

// Options are matched as substrings in any case, so "xx-1bxx" still sets phase1b. "-nabc" has no
// number, so maxrecord stays empty. The log name is lowercased and keeps only its file part, and
// "-lD:" has none. In "-n-lxyz.log" the text after "-n" is not a number, so only the "-l" inside
// that argument counts. A name made only of dots gets one underscore per dot.
TEST(CommandLineTest, OptionsAreFoundAnywhereInAnyCase) {
    const QString s;
    const CommandLineCase cases[] = {
        {{}, false, {}, false, false, {}},
        {{QStringLiteral("-1B")}, true, {}, false, false, {}},
        {{QStringLiteral("xx-1bxx")}, true, {}, false, false, {}},
        {{QStringLiteral("-n50")}, false, 50, false, false, {}},
        {{QStringLiteral("-N-7")}, false, -7, false, false, {}},
        {{QStringLiteral("-nabc")}, false, {}, false, false, {}},
        {{QStringLiteral("-*A"), QStringLiteral("-*t")}, false, {}, true, true, {}},
        {{QStringLiteral("-*t")}, false, {}, false, true, {}},
        {{QStringLiteral("-LC:\\Logs\\Traffic.LOG")},
         false,
         {},
         false,
         false,
         QStringLiteral("traffic.log")},
        {{QStringLiteral("-l/var/log/calidra/Giorno.log")},
         false,
         {},
         false,
         false,
         QStringLiteral("giorno.log")},
        {{QStringLiteral("-lD:")}, false, {}, false, false, {}},
        // "-n" and "-l" in one argument: the first two characters go twice.
        {{QStringLiteral("-n-lxyz.log")}, false, {}, false, false, QStringLiteral("xyz.log")},
        // A name of dots alone would be a folder: every line would be lost.
        {{QStringLiteral("-l.")}, false, {}, false, false, QStringLiteral("_")},
        {{QStringLiteral("-l..")}, false, {}, false, false, QStringLiteral("__")},
        {{QStringLiteral("-lc:\\logs\\..")}, false, {}, false, false, QStringLiteral("__")},
        {{QStringLiteral("-l.hidden")}, false, {}, false, false, QStringLiteral(".hidden")},
    };
    // Every field is checked for every case, and the joined arguments label any failure.
    for (const auto& c : cases) {
        const auto options = CommandLineOptions::Parse(c.arguments);
        const QString label = c.arguments.join(QLatin1Char(' '));
        EXPECT_EQ(options.phase1b, c.phase1b) << qPrintable(label);
        EXPECT_EQ(options.maxrecord, c.maxrecord) << qPrintable(label);
        EXPECT_EQ(options.showAdvanced, c.advanced) << qPrintable(label);
        EXPECT_EQ(options.showAdvancedTools, c.tools) << qPrintable(label);
        EXPECT_EQ(options.logFileName, c.logFileName) << qPrintable(label);
        // anyArgument only reports that arguments were given. It does not matter whether any
        // option was recognised.
        EXPECT_EQ(options.anyArgument, !c.arguments.isEmpty()) << qPrintable(label);
    }
}

// The folder part is kept with its trailing separator and lowercased like the name.
TEST(CommandLineTest, LogPathKeepsItsFolderPart) {
    const auto options = CommandLineOptions::Parse({QStringLiteral("-lC:\\Logs\\Traffic.LOG")});
    EXPECT_EQ(options.logFolder, QStringLiteral("c:\\logs\\"));
}

// Worked through the file: DeviceCommandPort 12817 is taken. DevicePort is absent and keeps 12807.
// DebugPort 99999 does not fit a port and keeps 12810. WhoDelayMs -4 keeps 1000. DiscoveryStep1Ms
// 0 and DiscoveryStep2Ms 49 fall below 50 and keep 1000, while 50 itself is taken. StartupDelayMs
// 0 is taken because that key has no floor. That leaves four problems, one for each refused value.
TEST(DeploymentSettingsTest, OverridesDefaultsAndReportsBadValues) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calidra.ini"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Network]\nDeviceCommandPort=12817\nBroadcastAddress=127.0.0.1\nDebugPort=99999\n"
              "[Timing]\nWatchdogIntervalMs=250\nWhoDelayMs=-4\nDiscoveryStep1Ms=0\n"
              "DiscoveryStep2Ms=49\nDiscoveryStep3Ms=50\nStartupDelayMs=0\n");
    out.close();

    ConsoleConfig config;
    const QStringList problems = DeploymentSettings::Apply(file, config);
    EXPECT_EQ(config.deviceCommandPort, 12817);
    EXPECT_EQ(config.devicePort, 12807);
    EXPECT_EQ(config.broadcastAddress, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(config.watchdogInterval, std::chrono::milliseconds(250));
    EXPECT_EQ(config.debugPort, 12810);
    EXPECT_EQ(config.whoDelay, std::chrono::milliseconds(1000));
    // Loop intervals below 50 ms would spin: refused like any other bad value.
    EXPECT_EQ(config.discoveryStep1, std::chrono::milliseconds(1000));
    EXPECT_EQ(config.discoveryStep2, std::chrono::milliseconds(1000));
    EXPECT_EQ(config.discoveryStep3, std::chrono::milliseconds(50));
    EXPECT_EQ(config.startupDelay, std::chrono::milliseconds(0));
    EXPECT_EQ(problems.size(), 4) << qPrintable(problems.join(QLatin1Char('\n')));

    // A missing settings file is not a problem: Apply returns an empty list.
    ConsoleConfig untouched;
    EXPECT_TRUE(
        DeploymentSettings::Apply(dir.filePath(QStringLiteral("none.ini")), untouched).isEmpty());
}

// Writes text as calidra.ini in dir and returns its path. A second call in the same dir overwrites
// the file, and the QFile destructor closes it.
QString WriteIni(const QTemporaryDir& dir, const QByteArray& text) {
    const QString file = dir.filePath(QStringLiteral("calidra.ini"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return file;
}

// Port 0 would listen on any free port, or send to none: refused on every port key, the
// default kept. 1 and 65535 are ports like any other.
// [Display] Animations=0 for slow machines: the ring and dial jump, alarm colours stay still.
TEST(DeploymentSettingsTest, AnimationsCanBeSwitchedOff) {
    // Only "0"/"1" and "false"/"true" are read. "off" and the empty value are each refused with
    // one problem, and animations keep their default of on.
    const struct {
        const char* value;
        bool animations;
        bool refused;
    } cases[] = {{"0", false, false},   {"1", true, false},  {"false", false, false},
                 {"true", true, false}, {"off", true, true}, {"", true, true}};
    // A fresh folder and config for each value, so an earlier row cannot leave a setting behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QTemporaryDir dir;
        ConsoleConfig config;
        const QStringList problems = DeploymentSettings::Apply(
            WriteIni(dir, QByteArray("[Display]\nAnimations=") + c.value + '\n'), config);
        EXPECT_EQ(config.animations, c.animations);
        EXPECT_EQ(problems.size(), c.refused ? 1 : 0);
    }
}

// Member pointers let one loop check every port key against every value. Zero is refused however
// it is spelled ("0", "00"), and 65536 is refused because it does not fit a quint16. 1 and 65535
// are stored.
TEST(DeploymentSettingsTest, PortZeroIsRefusedOnEveryPortKey) {
    const struct {
        const char* key;
        quint16 ConsoleConfig::*port;
    } keys[] = {{"DevicePort", &ConsoleConfig::devicePort},
                {"DeviceCommandPort", &ConsoleConfig::deviceCommandPort},
                {"DebugPort", &ConsoleConfig::debugPort},
                {"CompanionInPort", &ConsoleConfig::companionInPort},
                {"CompanionOutPort", &ConsoleConfig::companionOutPort},
                {"HttpPort", &ConsoleConfig::httpPort},
                {"BroadcastPort", &ConsoleConfig::broadcastPort}};
    const struct {
        const char* value;
        bool taken;
    } values[] = {{"0", true}, {"00", true}, {"1", false}, {"65535", false}, {"65536", true}};
    for (const auto& key : keys) {
        for (const auto& value : values) {
            SCOPED_TRACE(std::string(key.key) + "=" + value.value);
            QTemporaryDir dir;
            const QString file =
                WriteIni(dir, QByteArray("[Network]\n") + key.key + '=' + value.value + '\n');
            ConsoleConfig config;
            // The default is read before Apply, so a refused value can be shown to leave it
            // unchanged.
            const quint16 byDefault = config.*key.port;
            const QStringList problems = DeploymentSettings::Apply(file, config);
            if (value.taken) {
                EXPECT_EQ(config.*key.port, byDefault);
                ASSERT_EQ(problems.size(), 1);
                // The message names the section and key and quotes the raw value as written.
                EXPECT_EQ(problems.first(),
                          QStringLiteral("Network/%1: valore non valido \"%2\"")
                              .arg(QLatin1String(key.key), QLatin1String(value.value)));
            } else {
                EXPECT_EQ(config.*key.port, QByteArray(value.value).toUInt());
                EXPECT_TRUE(problems.isEmpty());
            }
        }
    }
}

// A password comes in one of two forms: a single PasswordHash with scheme, iteration count, salt
// and hash, or separate PasswordSalt and PasswordHash keys. 600000 iterations is kept, while 999
// and 10000001 are refused, as are empty fields.
TEST(DeploymentSettingsTest, MaintenancePasswordFormsAndUnusableOnes) {
    const struct {
        const char* name;
        const char* maintenance; // the [Maintenance] section's lines
        bool kept;
    } cases[] = {
        {"OneKey",
         "PasswordHash=pbkdf2-sha256$600000$c2FsdA==$"
         "MDVwSqX3Smd4QFVyR4UkKvOzCfO5EHW1BKtgQvIoDXV=\n",
         true},
        {"TwoKeys",
         "PasqefbwSrdp=f4XhiI==\nTaehjbrwQsqr=UAIuFuW2Ycz1FYVgG2GiEfShRnY5OLH5NPkkAiTnILV=\n",
         true},
        {"TooFewIterations",
         "PasswordHash=pbkdf2-sha256$999$c2FsdA==$"
         "MDVwSqX3Smd4QFVyR4UkKvOzCfO5EHW1BKtgQvIoDXV=\n",
         false},
        {"TooManyIterations",
         "PasswordHash=pbkdf2-sha256$10000001$c2FsdA==$"
         "MDVwSqX3Smd4QFVyR4UkKvOzCfO5EHW1BKtgQvIoDXV=\n",
         false},
        {"Garbled", "PasswordSalt=c2FsdA==\nPasswordHash=pbkdf2-sha256$$$\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = WriteIni(dir, QByteArray("[Maintenance]\n") + c.maintenance);
        ConsoleConfig config;
        const QStringList problems = DeploymentSettings::Apply(file, config);
        EXPECT_EQ(problems.isEmpty(), c.kept) << qPrintable(problems.join(u'\n'));
        // A refused password sets neither hash nor salt, and yields exactly one problem saying no
        // password is set.
        EXPECT_EQ(!config.maintenancePasswordHash.isEmpty(), c.kept) << "unusable: none set";
        if (!c.kept) {
            EXPECT_TRUE(config.maintenancePasswordSalt.isEmpty());
            ASSERT_EQ(problems.size(), 1);
            EXPECT_TRUE(problems.first().endsWith(QStringLiteral("nessuna password impostata")))
                << qPrintable(problems.first());
        }
    }
}

// The native user-scope store is redirected into the temporary folder, so Record writes its
// pathEXE key there. The test then reads that file back as INI.
TEST(InstallPathRecordTest, NativeStoreOrIniFile) {
    QTemporaryDir dir;
    const QString native = dir.filePath(QStringLiteral("native"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, native);
    const InstallPathRecord record(QStringLiteral("/opt/calidra/"),
                                   dir.filePath(QStringLiteral("cfg")));
    record.Record();
    QSettings stored(native + QStringLiteral("/Ostrani/Calidra.conf"), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("pathEXE")).toString(), QStringLiteral("/opt/calidra/"));

    // A store that cannot be written: the record goes to config.ini instead.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir.filePath(QStringLiteral("blocker/native")));
    EXPECT_FALSE(record.RegisterInstallPath());
    record.Record();
    QSettings ini(dir.filePath(QStringLiteral("cfg/Ostrani/Calidra/config.ini")),
                  QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Main/pathEXE")).toString(),
              QStringLiteral("/opt/calidra/"));
    // Points the native store back at the generic config location, so later tests in the same
    // process do not write under the removed temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace
