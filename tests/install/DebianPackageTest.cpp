#include "InstalledTree.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The package CPack builds from this tree (sanitizer build or not, the layout is the same) into
// `out`; empty, with the reason in `failure`, when it could not be built.
QString BuildPackage(const QTemporaryDir& out, QString& failure) {
    if (FindTool(QStringLiteral("dpkg-deb")).isEmpty() ||
        FindTool(QStringLiteral("dpkg-shlibdeps")).isEmpty()) {
        failure = QStringLiteral(
            "missing tool: dpkg-deb or dpkg-shlibdeps is not installed (Debian: dpkg-dev)");
        return {};
    }
    const ProgramRun cpack = RunProgram(QStringLiteral(CALIDRA_CPACK_COMMAND),
                                        {QStringLiteral("--config"),
                                         QStringLiteral(CALIDRA_BUILD_DIR "/CPackConfig.cmake"),
                                         QStringLiteral("-B"), out.path()},
                                        120000);
    const QStringList debs =
        QDir(out.path()).entryList({QStringLiteral("calidra_" CALIDRA_VERSION_TEXT "_*.deb")});
    if (cpack.exitCode != 0 || debs.size() != 1) {
        failure = cpack.describe() + cpack.output;
        return {};
    }
    return out.filePath(debs.first());
}

TEST(DebianPackageTest, HoldsTheInstalledFilesTheirDependenciesAndThePostInstallStep) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString failure;
    const QString deb = BuildPackage(out, failure);
    ASSERT_FALSE(deb.isEmpty()) << qPrintable(failure);
    const QString dpkgDeb = FindTool(QStringLiteral("dpkg-deb"));

    const auto field = [&](const char* name) {
        return RunProgram(dpkgDeb, {QStringLiteral("--field"), deb, QLatin1String(name)})
            .output.trimmed();
    };
    EXPECT_EQ(field("Package"), QStringLiteral("calidra"));
    EXPECT_EQ(field("Version"), QStringLiteral(CALIDRA_VERSION_TEXT));
    const QString depends = field("Depends");
    for (const char* needed : {"libcap2-bin", "libqt6core6", "libqt6widgets6", "libqt6svg6",
                               "libqt6sql6-sqlite", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.contains(QLatin1String(needed)))
            << needed << " in " << qPrintable(depends);

    // Files only, without the leading "./usr/"; the folders are listed too.
    const ProgramRun contents = RunProgram(dpkgDeb, {QStringLiteral("--contents"), deb});
    QSet<QString> files;
    for (const QString& line : contents.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString path = line.section(QLatin1Char(' '), -1);
        if (!path.endsWith(QLatin1Char('/')))
            files.insert(path.mid(QStringLiteral("./usr/").size()));
    }
    EXPECT_EQ(files, InstalledTree::Expected());

    const QString control = out.filePath(QStringLiteral("control"));
    ASSERT_EQ(RunProgram(dpkgDeb, {QStringLiteral("--control"), deb, control}).exitCode, 0);
    const QFileInfo postinst(control + QStringLiteral("/postinst"));
    EXPECT_TRUE(postinst.isExecutable());
    EXPECT_EQ(ReadAll(postinst.filePath()), ReadAll(QStringLiteral(CALIDRA_POSTINST)));
}

// Debian's own checker: an error or a warning fails, with lintian's lines as the message;
// informational tags do not (a sanitizer build is not hardened like scripts/package's).
TEST(DebianPackageTest, PassesLintianWithoutErrorsOrWarnings) {
    const QString lintian = FindTool(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        GTEST_FAIL() << "missing tool: lintian is not installed (Debian: lintian)";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString failure;
    const QString deb = BuildPackage(out, failure);
    ASSERT_FALSE(deb.isEmpty()) << qPrintable(failure);
    const ProgramRun run =
        RunProgram(lintian,
                   {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                    QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb},
                   240000);
    ASSERT_TRUE(run.finished) << qPrintable(run.describe());
    QStringList complaints;
    for (const QString& line : run.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: ")))
            complaints.append(line);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.describe()) << "\n" << qPrintable(run.output);
    EXPECT_TRUE(complaints.isEmpty()) << qPrintable(complaints.join(QLatin1Char('\n')));
}

// The post-install step with a stand-in for setcap on a PATH of its own, so nothing real changes.
TEST(PostInstallTest, GivesTheConsoleThePortCapabilityAndNeverFailsTheInstallation) {
    struct Case {
        const char* what;
        const char* argument;
        int setcapExit;              // -1: no setcap at all
        const char* setcapArguments; // what the stand-in was called with
        bool complains;
    };
    const Case cases[] = {
        {"setcap succeeds", "configure", 0, "cap_net_bind_service=+ep /usr/bin/calidra\n", false},
        {"no extended attributes", "configure", 1, "cap_net_bind_service=+ep /usr/bin/calidra\n",
         true},
        {"setcap missing", "configure", -1, "<missing>", true},
        {"an aborted upgrade", "abort-upgrade", 0, "<missing>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        const QString record = bin.filePath(QStringLiteral("called"));
        if (c.setcapExit >= 0) {
            QFile setcap(bin.filePath(QStringLiteral("setcap")));
            ASSERT_TRUE(setcap.open(QIODevice::WriteOnly));
            setcap.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\nexit %2\n")
                             .arg(record)
                             .arg(c.setcapExit)
                             .toUtf8());
            setcap.close();
            setcap.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), bin.path());
        const ProgramRun run = RunProgram(
            QStringLiteral("/bin/sh"),
            {QStringLiteral(CALIDRA_POSTINST), QLatin1String(c.argument)}, 10000, environment);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.describe());
        EXPECT_EQ(ReadAll(record), QByteArray(c.setcapArguments));
        EXPECT_EQ(run.errors.contains(QLatin1String("HttpPort")), c.complains)
            << qPrintable(run.errors);
    }
}

} // namespace
