#include "console/CalidraApplication.h"

#include "console/widgets/FrameRateAnimationDriver.h"
#include "core/Failure.h"

#include <QMessageBox>
#include <cstdio>

CalidraApplication::CalidraApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Calidra"));
    setOrganizationName(QStringLiteral("Ostrani"));
    setApplicationVersion(QStringLiteral(CALIDRA_VERSION_TEXT));
    (new FrameRateAnimationDriver(this))->install();
}

bool CalidraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const Failure& failure) {
        ReportFailure(failure.message());
    } catch (const std::exception& e) {
        ReportFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportFailure(QStringLiteral("Errore sconosciuto"));
    }
    return false;
}

void CalidraApplication::ReportFailure(const QString& message) {
    std::fprintf(stderr, "Calidra: %s\n", qPrintable(message));
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Calidra"), message);
}
