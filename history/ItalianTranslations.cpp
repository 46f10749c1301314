/*
 * Loads Qt's own Italian catalogue from Qt's translations folder and installs it on the
 * application. When the file is missing, it logs a warning, frees the translator and returns
 * false.
 */
#include "history/ItalianTranslations.h"

#include "core/LogCategories.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallItalianTranslations(QCoreApplication& app) {
    // Parented to the application, so an installed translator lives as long as the app.
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_it"), folder)) {
        qCWarning(lcHistory) << "Qt's Italian translations not found in" << folder;
        // Deleted at once, since a translator that never loaded is never installed.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
