#pragma once

#include <QApplication>

// The application object. A failure that escapes an event handler ends up here and is shown to
// the operator in a dialog instead of taking the console down.
class CalidraApplication final : public QApplication {
    Q_OBJECT

public:
    CalidraApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows a failure's message; the dialog is skipped when no one can see it (tests, no display).
    static void ReportFailure(const QString& message);
};
