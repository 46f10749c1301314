#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the console's command line asks for. Options are matched anywhere inside each argument,
// after lower-casing it: "-1b", "-n<number>", "-*a", "-*t", "-l<path>".
struct CommandLineOptions {
    bool phase1b = false; // keep the phase 1b row
    std::optional<qint32> maxrecord;
    bool showAdvanced = false; // traffic memo and maintenance column
    bool showAdvancedTools = false;
    std::optional<QString> logFileName; // file-name part of "-l": the fallback traffic log
    QString logFolder;                  // folder part of "-l", when one was given
    bool anyArgument = false;           // the firmware server listens from the start

    static CommandLineOptions Parse(const QStringList& arguments);
};
