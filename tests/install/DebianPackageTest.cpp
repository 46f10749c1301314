#include "InstalledTree.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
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

struct LoadedLibraries {
    QSet<QString> asked; // the libraries the programs name themselves
    QSet<QString> all;   // with those the libraries load in turn
    QString failure;
};

// What the programs in `folder` load, as the dynamic linker finds it (ldd), and which of those
// each asks for by name (objdump's NEEDED entries).
LoadedLibraries LibrariesOf(const QString& folder) {
    LoadedLibraries libraries;
    const QString ldd = FindTool(QStringLiteral("ldd"));
    const QString objdump = FindTool(QStringLiteral("objdump"));
    for (const QFileInfo& program : QDir(folder).entryInfoList(QDir::Files)) {
        const ProgramRun found = RunProgram(ldd, {program.filePath()});
        const ProgramRun headers = RunProgram(objdump, {QStringLiteral("-p"), program.filePath()});
        if (found.exitCode != 0 || headers.exitCode != 0) {
            libraries.failure += program.fileName() + QStringLiteral(": ") + found.describe() +
                                 QStringLiteral("; ") + headers.describe() + QLatin1Char('\n');
            continue;
        }
        // "\tlibfoo.so.1 => /lib/x86_64-linux-gnu/libfoo.so.1 (0x...)"
        QHash<QString, QString> pathOf;
        for (const QString& line : found.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype arrow = line.indexOf(QLatin1String(" => "));
            if (arrow < 0)
                continue;
            const QString path = line.mid(arrow + 4).section(QLatin1Char(' '), 0, 0);
            pathOf.insert(line.left(arrow).trimmed(), path);
            libraries.all.insert(path);
        }
        for (const QString& line : headers.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList words = line.simplified().split(QLatin1Char(' '));
            if (words.size() == 2 && words.first() == QLatin1String("NEEDED"))
                libraries.asked.insert(pathOf.value(words.last(), words.last()));
        }
    }
    return libraries;
}

// The Debian package that holds each of `libraries`, without its architecture. /lib is /usr/lib,
// and dpkg knows a file under one of the two: asked for under either.
QHash<QString, QString> PackagesOf(const QSet<QString>& libraries) {
    const auto withoutUsr = [](const QString& path) {
        return path.startsWith(QLatin1String("/usr/")) ? path.mid(4) : path;
    };
    QStringList patterns;
    for (const QString& library : libraries)
        patterns << QLatin1Char('*') + withoutUsr(library);
    const ProgramRun query = RunProgram(FindTool(QStringLiteral("dpkg-query")),
                                        QStringList{QStringLiteral("--search")} + patterns);
    QHash<QString, QString> byPath; // "/lib/x86_64-linux-gnu/libc.so.6" -> "libc6"
    for (const QString& line : query.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon >= 0 && !line.startsWith(QLatin1String("diversion")))
            byPath.insert(withoutUsr(line.mid(colon + 2)),
                          line.left(colon).section(QLatin1Char(':'), 0, 0));
    }
    QHash<QString, QString> packages;
    for (const QString& library : libraries)
        packages.insert(library, byPath.value(withoutUsr(library)));
    return packages;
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
    // The dependencies are what the installed programs load: each library a program asks for
    // by name is depended on, and each dependency holds a library one of them loads, besides
    // those listed by hand for what is not linked (setcap for the post-install step, the window
    // system plugins Qt loads at run time).
    const QString depends = field("Depends");
    QSet<QString> depended;
    for (const QString& entry : depends.split(QLatin1Char(','), Qt::SkipEmptyParts))
        depended.insert(entry.trimmed().section(QLatin1Char(' '), 0, 0));
    const QString root = out.filePath(QStringLiteral("root"));
    ASSERT_EQ(RunProgram(dpkgDeb, {QStringLiteral("--extract"), deb, root}).exitCode, 0);
    const LoadedLibraries loaded = LibrariesOf(root + QStringLiteral("/usr/bin"));
    ASSERT_FALSE(loaded.asked.isEmpty()) << qPrintable(loaded.failure);
    const QHash<QString, QString> packageOf = PackagesOf(loaded.all);
    for (const QString& library : loaded.asked)
        EXPECT_TRUE(depended.contains(packageOf.value(library)))
            << qPrintable(library) << " (" << qPrintable(packageOf.value(library)) << ") is not in "
            << qPrintable(depends);
    const QSet<QString> loadedPackages(packageOf.cbegin(), packageOf.cend());
    // Needed without being linked: setcap in the postinst, and the platform plugin Qt loads.
    const QSet<QString> notLinked = {QStringLiteral("libcap2-bin"),
                                     QStringLiteral("qt6-qpa-plugins")};
    for (const QString& package : depended)
        EXPECT_TRUE(loadedPackages.contains(package) || notLinked.contains(package))
            << qPrintable(package) << " holds no library the programs load";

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
    // lintian leaves its index of the ELF files (mldbm-elf-*) in its temporary folder: this
    // test's own, removed with it.
    QTemporaryDir lintianTemp;
    ASSERT_TRUE(lintianTemp.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), lintianTemp.path());
    const ProgramRun run =
        RunProgram(lintian,
                   {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                    QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb},
                   240000, environment);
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
