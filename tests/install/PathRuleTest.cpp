/*
 * These tests check how ConsoleConfig chooses the folders for settings and data, and which
 * Devices.json file TdmMain reads and writes as a result. The fixture places exeDir, configDir and
 * userDataDir inside one temporary root and creates only exeDir. The tests can therefore check
 * that the per-user folders stay absent until a file is written there. exeDirWritable is an
 * optional override: when it is unset, the file system is asked whether the folder is writable.
 */
#include "core/ConsoleConfig.h"
#include "core/DeploymentSettings.h"
#include "core/TdmMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Where calidra.ini, Devices.json and firmware.bin live: beside a writable executable, in the
// user's own folders beside a read-only one.
class PathRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_config.exeDir = m_root.filePath(QStringLiteral("bin"));
        m_config.configDir = m_root.filePath(QStringLiteral("config"));
        m_config.userDataDir = m_root.filePath(QStringLiteral("data"));
        m_config.registryWriteSpacing = std::chrono::milliseconds(0);
        // configDir and userDataDir are left uncreated on purpose, since the tests below assert
        // that they still do not exist.
        ASSERT_TRUE(QDir().mkpath(m_config.exeDir));
    }

    // The expected folders end in '/', which matches what settingsDirOrDefault() and
    // dataDirOrDefault() return.
    QString Exe() const { return m_config.exeDir + QLatin1Char('/'); }
    QString UserSettings() const {
        return m_root.filePath(QStringLiteral("config/Ostrani/Calidra/"));
    }
    QString UserData() const { return m_root.filePath(QStringLiteral("data/Ostrani/Calidra/")); }

    QTemporaryDir m_root;
    ConsoleConfig m_config;
};

TEST_F(PathRuleTest, PortableFolderKeepsEverythingBesideTheExecutable) {
    struct Case {
        const char* what;
        std::optional<bool> writable;
        const char* exeFolder; // below the temporary root
    };
    // The third case points at a folder that was never made, and it must still count as writable
    // and keep everything beside the executable.
    const Case cases[] = {
        {"a writable folder, asked of the file system", std::nullopt, "bin"},
        {"writable by override", true, "bin"},
        {"a folder not made yet", std::nullopt, "not-yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the shared m_config, so every case sets both exeDir and exeDirWritable
        // and none inherits them from the case before.
        m_config.exeDir = m_root.filePath(QLatin1String(c.exeFolder));
        m_config.exeDirWritable = c.writable;
        EXPECT_TRUE(m_config.exeDirIsWritable());
        EXPECT_EQ(m_config.settingsDirOrDefault(), Exe());
        EXPECT_EQ(m_config.dataDirOrDefault(), Exe());
        EXPECT_EQ(TdmMain(m_config).GetDevicesFileName(), Exe() + QStringLiteral("Devices.json"));
        EXPECT_FALSE(QFileInfo::exists(m_config.configDir)) << "nothing made in the user's folders";
        EXPECT_FALSE(QFileInfo::exists(m_config.userDataDir));
    }
}

// The folders are named, not made: only a file written there makes its folder, so a console
// that keeps nothing there leaves no empty folder in the user's home.
TEST_F(PathRuleTest, ReadOnlyExecutableFolderUsesThePerUserFoldersWithoutMakingThem) {
    m_config.exeDirWritable = false;

    EXPECT_EQ(m_config.settingsDirOrDefault(), UserSettings());
    EXPECT_EQ(m_config.dataDirOrDefault(), UserData());
    EXPECT_FALSE(QFileInfo::exists(m_config.configDir));
    EXPECT_FALSE(QFileInfo::exists(m_config.userDataDir));
    TdmMain registry(m_config);
    // No Devices.json exists yet, so loading fails, and this read alone must not create the
    // settings folder.
    EXPECT_FALSE(registry.LoadDevices());
    EXPECT_FALSE(QFileInfo::exists(m_config.configDir)) << "nothing read, nothing to keep";
    EXPECT_EQ(DeploymentSettings::FileName(m_config.settingsDirOrDefault()),
              UserSettings() + QStringLiteral("calidra.ini"));
    EXPECT_FALSE(QFileInfo::exists(m_config.exeDir + QStringLiteral("/Devices.json")));
}

TEST_F(PathRuleTest, RegistryWritesAndReadsBackInThePerUserFolder) {
    m_config.exeDirWritable = false;
    {
        TdmMain registry(m_config);
        registry.AddDevice(QStringLiteral("R1"), QStringLiteral("10.0.0.7"));
        EXPECT_EQ(registry.GetDevicesFileName(), UserSettings() + QStringLiteral("Devices.json"));
    }
    EXPECT_TRUE(QFileInfo::exists(UserSettings() + QStringLiteral("Devices.json")));
    EXPECT_FALSE(QFileInfo::exists(Exe() + QStringLiteral("Devices.json")));

    TdmMain reader(m_config);
    EXPECT_TRUE(reader.LoadDevices());
    // The read-back comes from a second TdmMain, so the entry must have gone through the file
    // rather than through memory.
    EXPECT_EQ(reader.deviceMap().entries().value(QStringLiteral("R1")), QStringLiteral("10.0.0.7"));
}

TEST_F(PathRuleTest, FolderTheUserCannotWriteIsSeenAsReadOnly) {
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(m_config.exeDir, readOnly)); // 0555
    // A process that can still write a 0555 folder, such as one running as root, cannot test the
    // file-system answer, so the checks only run when the folder really is read-only.
    const bool privileged = QFileInfo(m_config.exeDir).isWritable();
    if (!privileged) {
        EXPECT_FALSE(m_config.exeDirIsWritable());
        EXPECT_EQ(m_config.settingsDirOrDefault(), UserSettings());
        EXPECT_EQ(m_config.dataDirOrDefault(), UserData());
    }
    // Write permission is given back before the skip, because GTEST_SKIP returns from the test and
    // a restore placed after it would not run.
    QFile::setPermissions(m_config.exeDir, readOnly | QFile::WriteOwner);
    if (privileged)
        GTEST_SKIP()
            << "skipped only as root, who may write any folder: the override above covers it";
}

} // namespace
