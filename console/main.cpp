#include "app/ConsoleSession.h"
#include "app/MaintenancePasswordSetter.h"
#include "console/CalidraApplication.h"
#include "console/TFMain.h"
#include "console/widgets/DarkStyle.h"
#include "core/ConsoleConfig.h"
#include "core/DeploymentSettings.h"
#include "core/Failure.h"

#include <QScreen>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* const kHelp =
    "Uso: calidra [opzioni]\n"
    "Console operatore del reattore di laboratorio.\n\n"
    "  -1b          mostra la riga della fase 1b\n"
    "  -n<numero>   numero di registrazioni\n"
    "  -*a          mostra il traffico con il dispositivo\n"
    "  -*t          mostra gli strumenti di manutenzione (con -*a)\n"
    "  -l<file>     nome del log del traffico senza preparazione\n"
    "  --set-maintenance-password   legge la nuova password da standard input\n"
    "  --version    versione\n"
    "  --help       questo aiuto\n\n"
    "Qualsiasi argomento avvia subito il server del firmware.\n";

// Answered before anything opens a port or a window.
bool IsOnly(int argc, char** argv, const char* option) {
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (IsOnly(argc, argv, "--version")) {
        std::printf("calidra %s\n", CALIDRA_VERSION_TEXT);
        return 0;
    }
    if (IsOnly(argc, argv, "--help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    CalidraApplication app(argc, argv);

    ConsoleConfig config;
    const QString settingsFile = DeploymentSettings::FileName(config.settingsDirOrDefault());
    if (IsOnly(argc, argv, "--set-maintenance-password"))
        return SetMaintenancePassword(settingsFile, stdin);
    for (const QString& problem : DeploymentSettings::Apply(settingsFile, config))
        std::fprintf(stderr, "Calidra: %s\n", qPrintable(problem));
    ApplyDarkStyle(app);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    // The session (ports, state, logs, registry, loops) first, then the window that shows it:
    // destruction runs the other way round.
    std::unique_ptr<ConsoleSession> session;
    try {
        session = std::make_unique<ConsoleSession>(config, arguments);
    } catch (const Failure& failure) {
        CalidraApplication::ReportFailure(failure.message());
        return 1;
    }
    TFMain FMain(*session);
    // Where no window manager maximizes it, the window takes the screen's available area.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        FMain.setGeometry(screen->availableGeometry());
    FMain.showMaximized();
    return QApplication::exec();
}
