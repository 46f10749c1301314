#include "core/TerminalOutput.h"
#include "history/HistoryCli.h"
#include "history/HistoryWindow.h"
#include "history/ItalianTranslations.h"
#include "style/DarkStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

int main(int argc, char** argv) {
    // The command line is read before any application object: only the window asks for a display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto invocation = HistoryCli::Parse(arguments, &error);
    if (!invocation) {
        TerminalOutput::Error(QStringLiteral("calidra-history: ") + error);
        TerminalOutput::Error(HistoryCli::Usage().trimmed());
        return 2;
    }
    using Kind = HistoryCli::Invocation::Kind;
    switch (invocation->kind) {
    case Kind::Help:
        TerminalOutput::Out(HistoryCli::Usage());
        return 0;
    case Kind::Version:
        TerminalOutput::Out(QStringLiteral("calidra-history " CALIDRA_VERSION_TEXT "\n"));
        return 0;
    case Kind::List:
    case Kind::Note:
    case Kind::Verify:
    case Kind::Backup:
    case Kind::Restore:
    case Kind::Sign: {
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
    InstallItalianTranslations(app);
    HistoryWindow window(HistoryCli::DatabasePath(*invocation));
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
