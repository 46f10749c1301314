#pragma once

#include "sim/SimOptions.h"

#include <QString>
#include <QStringList>

// The command line; --help also lists the typed commands and the device's behaviour choices.
class SimCommandLine final {
public:
    enum class Action { Run, Help, Version, Error };

    struct Result {
        Action action = Action::Run;
        SimOptions options;
        QString text; // the help, the version or the error, ready to print
    };

    // `arguments` includes the program name first, as QCoreApplication::arguments() gives it.
    static Result parse(const QStringList& arguments);

    static QString description();
};
