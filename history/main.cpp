#include "console/widgets/DarkStyle.h"
#include "history/HistoryCli.h"
#include "history/HistoryWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // The command line is read before any application object: only the window asks for a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto invocation = HistoryCli::Parse(arguments, &error);
    if (!invocation) {
        std::fprintf(stderr, "calidra-history: %s\n%s", error.toUtf8().constData(),
                     HistoryCli::Usage().toUtf8().constData());
        return 2;
    }
    using Kind = HistoryCli::Invocation::Kind;
    switch (invocation->kind) {
    case Kind::Help:
        std::fputs(HistoryCli::Usage().toUtf8().constData(), stdout);
        return 0;
    case Kind::Version:
        std::printf("calidra-history %s\n", CALIDRA_VERSION_TEXT);
        return 0;
    case Kind::List:
    case Kind::Backup: {
        QCoreApplication app(argc, argv);
        return HistoryCli::Run(*invocation);
    }
    case Kind::Export: {
        // The PDF is painted with Qt's fonts, which need a GUI application: one without a screen,
        // so it runs over SSH and from cron alike.
        if (invocation->pdf.isEmpty()) {
            QCoreApplication app(argc, argv);
            return HistoryCli::Run(*invocation);
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return HistoryCli::Run(*invocation);
    }
    case Kind::Window:
        break;
    }
    QApplication app(argc, argv);
    ApplyDarkStyle(app);
    HistoryWindow window(HistoryCli::DatabasePath(*invocation));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
