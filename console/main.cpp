#include "app/ConsoleSession.h"
#include "console/CalidraApplication.h"
#include "console/TFMain.h"
#include "core/ConsoleConfig.h"
#include "core/DeploymentSettings.h"
#include "core/Failure.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    CalidraApplication app(argc, argv);

    ConsoleConfig config;
    const QString settingsFile = DeploymentSettings::FileName(config.exeDirOrDefault());
    for (const QString& problem : DeploymentSettings::Apply(settingsFile, config))
        std::fprintf(stderr, "Calidra: %s\n", qPrintable(problem));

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
    FMain.showMaximized();
    return QApplication::exec();
}
