#include "console/widgets/DarkStyle.h"
#include "history/HistoryCli.h"
#include "history/HistoryWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("calidra-history %s\n", CALIDRA_VERSION_TEXT);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("Uso: calidra-history [--database FILE]\n"
                   "     calidra-history list [--database FILE]\n"
                   "     calidra-history export --preparation NOME [--from AAAA-MM-GG]\n"
                   "                    [--csv FILE] [--events FILE] [--pdf FILE]\n"
                   "Storico delle preparazioni registrate dalla console Calidra.\n"
                   "Uscita: 0 fatto, 2 preparazione non trovata, 1 altro errore.\n",
                   stdout);
        return 0;
    }
    const bool command =
        argc >= 2 && (std::strcmp(argv[1], "list") == 0 || std::strcmp(argv[1], "export") == 0);
    // The command line draws its PDF without a screen, over SSH as well.
    if (command && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const QString database = HistoryCli::DatabasePath(arguments);
    if (HistoryCli::IsCommand(arguments))
        return HistoryCli::Run(arguments, database);
    ApplyDarkStyle(app);
    HistoryWindow window(database);
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
