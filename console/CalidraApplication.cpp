/*
 * Sets the application's name, organization and version and installs a frame-rate animation driver
 * when constructed. Any exception that escapes event delivery is caught in notify, logged as
 * critical and, unless the platform is offscreen, shown in a dialog.
 */
#include "console/CalidraApplication.h"

#include "console/widgets/FrameRateAnimationDriver.h"
#include "core/Failure.h"
#include "core/LogCategories.h"

#include <QMessageBox>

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
    // Returning false reports the event as unhandled, and the event loop keeps running instead of
    // ending the program.
    return false;
}

void CalidraApplication::ReportFailure(const QString& message) {
    qCCritical(lcSession).noquote() << message;
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Calidra"), message);
}
