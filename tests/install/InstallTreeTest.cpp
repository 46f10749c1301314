/*
 * Each test builds a fresh fixture, so the build is installed into a new temporary prefix through
 * InstalledTree for every test, and a failed install stops the test in SetUp. The tests then check
 * the result: the exact file set and which files are executable, the PNG icon's size, that the
 * metainfo and changelog name this build's version, and the gzip headers. They also run
 * desktop-file-validate, appstreamcli and groff over the files, and run the installed programs for
 * --help and --version. Gunzip, Sorted, OptionsIn and Section turn files and program output into
 * text or sets that can be compared.
 */
#include "InstalledTree.h"
#include "ProgramRun.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

const char* const kManPages[] = {"share/man/man1/calidra.1.gz", "share/man/man1/calidra-sim.1.gz",
                                 "share/man/man1/calidra-history.1.gz"};

// The text of a gzip file; empty when it does not decompress.
QString Gunzip(const QString& fileName) {
    // gzip -dc writes the decompressed text to standard output and leaves the file in place; a
    // file that decompresses to nothing also gives an empty result.
    const ProgramRun run = RunProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), fileName});
    return run.exitCode == 0 ? run.output : QString();
}

class InstallTreeTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test looks into a
    // missing or partial tree; the message is the install run's describe() line.
    void SetUp() override { ASSERT_TRUE(m_tree.isValid()) << qPrintable(m_tree.failure()); }

    InstalledTree m_tree;
};

// A QSet has no fixed order, so both sides are sorted before EXPECT_EQ; this way equal sets
// compare equal and a mismatch prints the two lists in the same order.
QStringList Sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

TEST_F(InstallTreeTest, InstallsExactlyTheProgramsAndTheirDesktopFiles) {
    const QSet<QString> found = m_tree.files();
    // The comparison is on equality of the sets, so an extra installed file fails the test just as
    // a missing one does.
    EXPECT_EQ(Sorted(found), Sorted(InstalledTree::Expected()));
    for (const QString& file : found) {
        const QFileInfo info(m_tree.path(file));
        EXPECT_GT(info.size(), 0) << qPrintable(file);
        // Only files below bin/ may carry the executable bit, and every other file must not carry
        // it.
        EXPECT_EQ(info.isExecutable(), file.startsWith(QLatin1String("bin/"))) << qPrintable(file);
    }
}

TEST_F(InstallTreeTest, PngIconIs256PixelsSquare) {
    QFile png(m_tree.path(QStringLiteral("share/icons/hicolor/256x256/apps/calidra.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The 24 bytes are the 8-byte signature, the 4-byte chunk length, the 4-byte chunk type and
    // the two 4-byte sizes, so width sits at offset 16 and height at offset 20.
    const QByteArray head = png.read(24);
    ASSERT_EQ(head.size(), 24);
    // The signature, then the IHDR chunk: width and height, big-endian.
    EXPECT_EQ(head.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(head.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(qFromBigEndian<quint32>(head.constData() + 16), 256u);
    EXPECT_EQ(qFromBigEndian<quint32>(head.constData() + 20), 256u);
}

TEST_F(InstallTreeTest, MetainfoNamesThisRelease) {
    QFile metainfo(m_tree.path(QStringLiteral("share/metainfo/com.ostrani.Calidra.metainfo.xml")));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    // CALIDRA_VERSION_TEXT must be a string literal, because it is joined to the text around it at
    // compile time; this holds for the failure message too.
    EXPECT_TRUE(metainfo.readAll().contains("<release version=\"" CALIDRA_VERSION_TEXT "\""))
        << "add a <release> for " CALIDRA_VERSION_TEXT " to com.ostrani.Calidra.metainfo.xml";
}

// The validators come with scripts/setup (Debian: desktop-file-utils, appstream, groff-base); a
// missing one fails, so a run without them never reads as checked.
TEST_F(InstallTreeTest, DesktopEntryPassesDesktopFileValidate) {
    const QString validator = FindTool(QStringLiteral("desktop-file-validate"));
    // GTEST_FAIL returns from the test, so the loop below never runs without the validator.
    if (validator.isEmpty())
        GTEST_FAIL()
            << "missing tool: desktop-file-validate is not installed (Debian: desktop-file-utils)";
    for (const char* entry :
         {"share/applications/calidra.desktop", "share/applications/calidra-history.desktop"}) {
        const ProgramRun run = RunProgram(validator, {m_tree.path(QLatin1String(entry))});
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.describe());
        // A validator can exit with 0 and still print warnings, so any text on either stream
        // counts as a failure.
        EXPECT_EQ(run.output + run.errors, QString()) << entry << ": warnings count as failures";
    }
}

TEST_F(InstallTreeTest, MetainfoPassesAppstreamValidation) {
    const QString validator = FindTool(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        GTEST_FAIL() << "missing tool: appstreamcli is not installed (Debian: appstream)";
    // The file alone, then the whole tree: the desktop entry it launches must be there too.
    const ProgramRun file = RunProgram(
        validator,
        {QStringLiteral("validate"), QStringLiteral("--no-net"),
         m_tree.path(QStringLiteral("share/metainfo/com.ostrani.Calidra.metainfo.xml"))});
    EXPECT_EQ(file.exitCode, 0) << qPrintable(file.output + file.errors);
    const ProgramRun tree = RunProgram(
        validator, {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_tree.prefix()});
    EXPECT_EQ(tree.exitCode, 0) << qPrintable(tree.output + tree.errors);
}

TEST_F(InstallTreeTest, ManPagesFormatWithoutWarnings) {
    const QString groff = FindTool(QStringLiteral("groff"));
    if (groff.isEmpty())
        GTEST_FAIL() << "missing tool: groff is not installed (Debian: groff-base)";
    QTemporaryDir plain;
    ASSERT_TRUE(plain.isValid());
    for (const char* page : kManPages) {
        const QString source = Gunzip(m_tree.path(QLatin1String(page)));
        ASSERT_FALSE(source.isEmpty()) << page << " does not decompress";
        // The same file name is reused for each page, and Truncate keeps a shorter page from
        // keeping the tail of the longer page written before it.
        QFile file(plain.filePath(QStringLiteral("page.1")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(source.toUtf8());
        file.close();
        // -man loads the manual macros, -ww turns on all warnings and -z drops the formatted
        // output, so only the exit code and the diagnostics on standard error are left to check.
        const ProgramRun run =
            RunProgram(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                               QStringLiteral("-ww"), QStringLiteral("-z"), file.fileName()});
        EXPECT_EQ(run.exitCode, 0) << page << ": " << qPrintable(run.describe());
        EXPECT_EQ(run.errors, QString()) << page;
    }
}

// As Debian wants them (gzip -9n): best compression, and no file name or time in the header, so
// the same sources give the same package.
TEST_F(InstallTreeTest, CompressedFilesHaveNoNameOrTimeAndBestCompression) {
    QStringList compressed = {QStringLiteral("share/doc/calidra/changelog.gz")};
    for (const char* page : kManPages)
        compressed.append(QLatin1String(page));
    for (const QString& name : compressed) {
        QFile file(m_tree.path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        const QByteArray head = file.read(10);
        ASSERT_EQ(head.size(), 10) << qPrintable(name);
        // These are the gzip magic bytes followed by the deflate method byte.
        EXPECT_EQ(head.left(3), QByteArray("\x1f\x8b\x08")) << qPrintable(name);
        // Byte 3 holds the header flags, and bit 0x08 says that an original file name follows the
        // header.
        EXPECT_EQ(head.at(3) & 0x08, 0) << qPrintable(name) << ": holds its file name";
        // Bytes 4 to 7 hold the modification time, stored little-endian; a value of zero means no
        // time was recorded.
        EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 4), 0u)
            << qPrintable(name) << ": holds a time";
        // Byte 8 holds the extra flags, and the value 2 marks the slowest, best compression.
        EXPECT_EQ(head.at(8), 2) << qPrintable(name) << ": not compressed with -9";
    }
}

TEST_F(InstallTreeTest, ChangelogNamesThisRelease) {
    const QString changelog = Gunzip(m_tree.path(QStringLiteral("share/doc/calidra/changelog.gz")));
    // The top line of the changelog must read, for example, "calidra (1.2.3) " for a build whose
    // version text is 1.2.3.
    EXPECT_TRUE(changelog.startsWith(QLatin1String("calidra (" CALIDRA_VERSION_TEXT ") ")))
        << "add an entry for " CALIDRA_VERSION_TEXT " at the top of docs/changelog; it starts: "
        << qPrintable(changelog.left(80));
}

// The options a text names: long ones, the console's "-*a" and "-*t", "-1b" and the "-n" and "-l"
// that take their value in the same argument.
QSet<QString> OptionsIn(const QString& text) {
    // The look-behind rejects a match that starts right after a word character, '*', backslash or
    // '-', so the inner dash of "--" or "a-b" is not read as an option. Long options must end in a
    // letter or digit. -n and -l count only when '<' or whitespace follows them: "-n<count>" gives
    // "-n", while "-name" gives nothing.
    static const QRegularExpression option(
        QStringLiteral(R"((?<![\w*\\-])(--[a-z][a-z0-9-]*[a-z0-9]|-\*[a-z]|-1b|-[nl](?=[<\s])))"));
    QSet<QString> options;
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        options.insert(match.captured(1));
    return options;
}

// The part of `text` from the line `heading` to the next line starting with `next`.
QString Section(const QString& text, const QString& heading, const QString& next) {
    // The newlines on both sides make the heading match a whole line, so a heading on the text's
    // first line, with no newline before it, is not found.
    const qsizetype start = text.indexOf(QLatin1Char('\n') + heading + QLatin1Char('\n'));
    if (start < 0)
        return {};
    // The search for the end starts past "\n" + heading + "\n", which is heading.size() + 2
    // characters. Because of this, ".SH OPZIONI" is not taken as its own end even though it starts
    // with ".SH". With no later match, mid(start, -1) runs to the end of the text.
    const qsizetype end = text.indexOf(QLatin1Char('\n') + next, start + heading.size() + 2);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// One truth for the command line: each program's --help and its manual page speak the same
// language (Italian for the operator's console and history, English for the simulator) and list
// the same options; the README's command line section lists the console's too.
TEST_F(InstallTreeTest, HelpManualPageAndReadmeListTheSameOptions) {
    struct Case {
        const char* program;
        const char* page;
        const char* helpStart;
        const char* nameSection;
        const char* optionsSection;
        const char* readmeSection; // nullptr: the README points to --help
    };
    const Case cases[] = {
        {"bin/calidra", "share/man/man1/calidra.1.gz", "Uso: calidra", ".SH NOME", ".SH OPZIONI",
         "## Command line"},
        {"bin/calidra-history", "share/man/man1/calidra-history.1.gz", "Uso: calidra-history",
         ".SH NOME", ".SH OPZIONI", nullptr},
        {"bin/calidra-sim", "share/man/man1/calidra-sim.1.gz", "Usage: ", ".SH NAME", ".SH OPTIONS",
         nullptr},
    };
    QFile readmeFile(QStringLiteral(CALIDRA_README));
    ASSERT_TRUE(readmeFile.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(readmeFile.readAll());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen Qt platform lets the programs run here with no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The timeout is passed explicitly only because the environment parameter comes after it.
        const ProgramRun help = RunProgram(m_tree.path(QLatin1String(c.program)),
                                           {QStringLiteral("--help")}, 60000, environment);
        ASSERT_EQ(help.exitCode, 0) << qPrintable(help.describe());
        // The opening words of the help show its language: "Uso:" for the two Italian programs and
        // "Usage:" for the simulator.
        EXPECT_TRUE(help.output.startsWith(QLatin1String(c.helpStart)))
            << qPrintable(help.output.left(80));
        QString page = Gunzip(m_tree.path(QLatin1String(c.page)));
        // Manual pages write a hyphen as \-, and OptionsIn rejects a dash that follows a
        // backslash, so without this step "\-\-help" would yield no option.
        page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        EXPECT_TRUE(page.contains(QLatin1String(c.nameSection)));
        const QSet<QString> inHelp = OptionsIn(help.output);
        // Without this check, a help text and a page section that are both empty would compare
        // equal and pass.
        EXPECT_FALSE(inHelp.isEmpty());
        const QString pageOptions =
            Section(page, QLatin1String(c.optionsSection), QStringLiteral(".SH"));
        EXPECT_EQ(Sorted(OptionsIn(pageOptions)), Sorted(inHelp))
            << "the help and the manual page's " << c.optionsSection;
        if (c.readmeSection) {
            const QString part =
                Section(readme, QLatin1String(c.readmeSection), QStringLiteral("## "));
            EXPECT_EQ(Sorted(OptionsIn(part)), Sorted(inHelp))
                << "the help and the README's " << c.readmeSection;
        }
    }
}

TEST_F(InstallTreeTest, InstalledProgramsAnswerTheirVersion) {
    struct Case {
        const char* program;
        const char* answer;
    };
    const Case cases[] = {{"bin/calidra", "calidra " CALIDRA_VERSION_TEXT "\n"},
                          {"bin/calidra-sim", "calidra-sim " CALIDRA_VERSION_TEXT "\n"},
                          {"bin/calidra-history", "calidra-history " CALIDRA_VERSION_TEXT "\n"}};
    for (const Case& c : cases) {
        const ProgramRun run =
            RunProgram(m_tree.path(QLatin1String(c.program)), {QStringLiteral("--version")});
        EXPECT_EQ(run.exitCode, 0) << c.program << ": " << qPrintable(run.describe());
        // The whole output must equal the name, a space, the version and one newline, with nothing
        // before or after it.
        EXPECT_EQ(run.output, QLatin1String(c.answer)) << c.program;
    }
}

} // namespace
