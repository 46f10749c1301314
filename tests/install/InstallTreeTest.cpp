#include "InstalledTree.h"
#include "ProgramRun.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

class InstallTreeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_tree.isValid()) << qPrintable(m_tree.failure()); }

    InstalledTree m_tree;
};

QStringList Sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

TEST_F(InstallTreeTest, InstallsExactlyTheProgramsAndTheirDesktopFiles) {
    const QSet<QString> found = m_tree.files();
    EXPECT_EQ(Sorted(found), Sorted(InstalledTree::Expected()));
    for (const QString& file : found) {
        const QFileInfo info(m_tree.path(file));
        EXPECT_GT(info.size(), 0) << qPrintable(file);
        EXPECT_EQ(info.isExecutable(), file.startsWith(QLatin1String("bin/"))) << qPrintable(file);
    }
}

TEST_F(InstallTreeTest, PngIconIs256PixelsSquare) {
    QFile png(m_tree.path(QStringLiteral("share/icons/hicolor/256x256/apps/calidra.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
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
    EXPECT_TRUE(metainfo.readAll().contains("<release version=\"" CALIDRA_VERSION_TEXT "\""))
        << "add a <release> for " CALIDRA_VERSION_TEXT " to com.ostrani.Calidra.metainfo.xml";
}

// The validators come with scripts/setup (Debian: desktop-file-utils, appstream, groff-base); a
// missing one fails, so a run without them never reads as checked.
TEST_F(InstallTreeTest, DesktopEntryPassesDesktopFileValidate) {
    const QString validator = FindTool(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_FAIL()
            << "missing tool: desktop-file-validate is not installed (Debian: desktop-file-utils)";
    for (const char* entry :
         {"share/applications/calidra.desktop", "share/applications/calidra-history.desktop"}) {
        const ProgramRun run = RunProgram(validator, {m_tree.path(QLatin1String(entry))});
        EXPECT_EQ(run.exitCode, 0) << qPrintable(run.describe());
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
    for (const char* page : {"share/man/man1/calidra.1", "share/man/man1/calidra-sim.1",
                             "share/man/man1/calidra-history.1"}) {
        const ProgramRun run = RunProgram(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                                                  QStringLiteral("-ww"), QStringLiteral("-z"),
                                                  m_tree.path(QLatin1String(page))});
        EXPECT_EQ(run.exitCode, 0) << page << ": " << qPrintable(run.describe());
        EXPECT_EQ(run.errors, QString()) << page;
    }
}

TEST_F(InstallTreeTest, InstalledProgramsAnswerTheirVersion) {
    struct Case {
        const char* program;
        const char* answer;
    };
    const Case cases[] = {{"bin/calidra", "calidra " CALIDRA_VERSION_TEXT "\n"},
                          {"bin/calidra-sim", "calidra-sim " CALIDRA_VERSION_TEXT "\n"}};
    for (const Case& c : cases) {
        const ProgramRun run =
            RunProgram(m_tree.path(QLatin1String(c.program)), {QStringLiteral("--version")});
        EXPECT_EQ(run.exitCode, 0) << c.program << ": " << qPrintable(run.describe());
        EXPECT_EQ(run.output, QLatin1String(c.answer)) << c.program;
    }
}

} // namespace
