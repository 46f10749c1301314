#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// calidra-history's command line, read before any window or display is asked for: `list`,
// `export` and `backup` run without one (over SSH, from cron); options may come before or after
// the command, as "--option value" or "--option=value". Exit status 0 done; 2 a command line that
// is not understood (said with the usage on standard error), no such preparation, or a name that
// several preparations share (their ids listed); 1 any other failure (said on standard error).
namespace HistoryCli {

struct Invocation {
    enum class Kind { Window, List, Export, Backup, Help, Version };
    Kind kind = Kind::Window;
    QString database; // empty: the user's record
    QString preparation;
    QDate from;
    QString csv;
    QString events;
    QString pdf;
    QString copy; // backup's file
};

// Nothing, with what is wrong in `error`, for a command line that is not understood.
std::optional<Invocation> Parse(const QStringList& arguments, QString* error);
QString Usage();

// list, export and backup; the PDF needs a Qt GUI application (a platform without a display
// does), the others only a core one.
int Run(const Invocation& invocation);
QString DatabasePath(const Invocation& invocation); // --database, else the user's record

} // namespace HistoryCli
