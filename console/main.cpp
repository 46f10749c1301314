#include "CalidraApplication.h"
#include "ConsoleConfig.h"
#include "DeploymentSettings.h"
#include "Failure.h"
#include "TFMain.h"
#include "TdmMain.h"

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

    std::unique_ptr<TFMain> FMain;
    try {
        FMain = std::make_unique<TFMain>(config, arguments);
    } catch (const Failure& failure) {
        CalidraApplication::ReportFailure(failure.message());
        return 1;
    }
    auto dmMain = std::make_unique<TdmMain>(
        config, [window = FMain.get()](const QString& line) { window->Logga(line); });
    FMain->setDataModule(dmMain.get());
    FMain->showMaximized();
    const int result = QApplication::exec();

    // The window's workers read the registry: they end before the data module goes.
    FMain->stopWorkers();
    FMain.reset();
    dmMain.reset();
    return result;
}
