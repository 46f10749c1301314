#pragma once

class QCoreApplication;

// Qt's own Italian translations (Debian's qt6-translations-l10n: qtbase_it.qm), so the file
// dialogs, the input dialogs and their buttons speak the operator's language. False when they are
// not installed: the texts stay English.
bool InstallItalianTranslations(QCoreApplication& app);
