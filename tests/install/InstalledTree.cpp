/*
 * The constructor installs the configured build tree with CMake's --install into a QTemporaryDir
 * prefix and keeps the run's result in m_install. If the temporary directory could not be made,
 * m_install stays at its defaults: never started, never finished. isValid() then reports false,
 * and failure() says "did not start". files() lists what is actually on disk, and Expected() gives
 * the fixed set of paths that the tests compare it against.
 */
#include "InstalledTree.h"

#include <QDir>
#include <QDirIterator>

InstalledTree::InstalledTree() {
    // The CMake command and the build directory are compile-time string macros, so the test always
    // installs the tree it was built with.
    if (m_prefix.isValid())
        m_install = RunProgram(QStringLiteral(CALIDRA_CMAKE_COMMAND),
                               {QStringLiteral("--install"), QStringLiteral(CALIDRA_BUILD_DIR),
                                QStringLiteral("--prefix"), m_prefix.path()});
}

QSet<QString> InstalledTree::files() const {
    QSet<QString> found;
    const QDir root(m_prefix.path());
    // Hidden and System also pick up dot files and special entries; directories themselves are
    // never listed, so an empty directory leaves no trace in the set.
    QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(root.relativeFilePath(it.next()));
    return found;
}

QSet<QString> InstalledTree::Expected() {
    return {
        QStringLiteral("bin/calidra"),
        QStringLiteral("bin/calidra-sim"),
        QStringLiteral("bin/calidra-history"),
        QStringLiteral("lib/pam.d/calidra"), // the signatures' PAM service
        QStringLiteral("share/applications/calidra.desktop"),
        QStringLiteral("share/applications/calidra-history.desktop"),
        QStringLiteral("share/icons/hicolor/scalable/apps/calidra.svg"),
        QStringLiteral("share/icons/hicolor/256x256/apps/calidra.png"),
        QStringLiteral("share/metainfo/com.ostrani.Calidra.metainfo.xml"),
        QStringLiteral("share/man/man1/calidra.1.gz"),
        QStringLiteral("share/man/man1/calidra-sim.1.gz"),
        QStringLiteral("share/man/man1/calidra-history.1.gz"),
        QStringLiteral("share/doc/calidra/copyright"),
        QStringLiteral("share/doc/calidra/changelog.gz"),
        QStringLiteral("share/calidra/calidra-alerts.yml"),
    };
}
