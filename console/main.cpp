#include "app/ConsoleSession.h"
#include "app/MaintenancePasswordSetter.h"
#include "app/TerminationSignals.h"
#include "console/CalidraApplication.h"
#include "console/ConsoleStartUp.h"
#include "console/ReplayProgram.h"
#include "console/TFMain.h"
#include "console/WindowLossWatcher.h"
#include "core/ConsoleConfig.h"
#include "core/DeploymentSettings.h"
#include "core/Failure.h"
#include "core/LogCategories.h"
#include "core/MaintainerLog.h"
#include "core/TerminalOutput.h"
#include "style/DarkStyle.h"

#include <QCoreApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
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
    "  --replay <nome|id>   riproduce una preparazione registrata (tasti 1 2 3, spazio)\n"
    "  --version    versione\n"
    "  --help       questo aiuto\n\n"
    "Qualsiasi argomento avvia subito il server del firmware.\n";

// The session to close when the process ends by exit() from inside Qt (a broken X connection).
ConsoleSession* s_closeAtExit = nullptr;

// Answered before anything opens a port or a window.
bool IsOnly(int argc, char** argv, const char* option) {
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

} // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_UNIX
    // The record, the registry, the logs and calidra.ini hold the lab's work and its secrets:
    // what the console creates is its user's alone (files 0600, folders 0700).
    ::umask(077);
#endif
    MaintainerLog::Install();
    if (IsOnly(argc, argv, "--version")) {
        TerminalOutput::Out(QStringLiteral("calidra " CALIDRA_VERSION_TEXT "\n"));
        return 0;
    }
    if (IsOnly(argc, argv, "--help")) {
        TerminalOutput::Out(QString::fromUtf8(kHelp));
        return 0;
    }
    if (IsOnly(argc, argv, "--set-maintenance-password")) {
        // Run over SSH as often as not: no window system, no window, no port. The application
        // object only tells where the executable, and so calidra.ini, lies.
        QCoreApplication app(argc, argv);
        return SetMaintenancePassword(
            DeploymentSettings::FileName(ConsoleConfig().settingsDirOrDefault()), stdin);
    }
    CalidraApplication app(argc, argv);

    ConsoleConfig config;
    const QString settingsFile = DeploymentSettings::FileName(config.settingsDirOrDefault());
    for (const QString& problem : DeploymentSettings::Apply(settingsFile, config))
        qCWarning(lcConfig).noquote() << problem;
    ApplyDarkStyle(app);

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    // A recorded preparation shown again: no port, no greeting, no discovery or watchdog.
    if (arguments.size() == 2 && arguments.first() == QStringLiteral("--replay"))
        return RunReplay(config, arguments.last());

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
    auto* startUp = new ConsoleStartUp(*session, FMain); // the window's child
    startUp->FormCreate();
    FMain.showFitted(); // maximized on its screen, or that screen's available area
    startUp->FormShow();
    // A termination signal takes the road of closing the window: ports closed, loops stopped,
    // files flushed and the registry's pending write done as the session goes, exit status 0.
    // quit() also ends a dialog's loop still open, so nothing holds the process.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &FMain, [&FMain](int) {
        FMain.close();
        QCoreApplication::quit();
    });
    // The window destroyed from outside ends the console the same way.
    const WindowLossWatcher windowLoss(FMain);
    // A broken X connection makes Qt end the process with exit(): the session's close steps
    // (ports, loops, the registry's pending write) still run, from the exit handler.
    s_closeAtExit = session.get();
    std::atexit([] {
        if (s_closeAtExit)
            s_closeAtExit->close();
    });
    const int status = QApplication::exec();
    s_closeAtExit = nullptr; // closed with the window: the usual road
    return status;
}
