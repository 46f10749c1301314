#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// calidra-history's command line, read before any window or display is asked for: `list`,
// `export`, `note`, `verify`, `sign` and `backup` run without one (over SSH, from cron); options
// may come before or after the command, as "--option value" or "--option=value". Exit status 0 done
// (for verify: every chained preparation intact); 2 a command line that is not understood (said
// with the usage on standard error), no such preparation, or a name that several preparations share
// (their ids listed); 1 any other failure (said on standard error), and for verify a record whose
// rows no longer match their chain.
namespace HistoryCli {

struct Invocation {
    enum class Kind { Window, List, Export, Note, Verify, Backup, Restore, Sign, Help, Version };
    Kind kind = Kind::Window;
    QString database; // empty: the user's record
    QString preparation;
    QDate from;
    QString csv;
    QString events;
    QString pdf;
    QString reference;              // export: the preparation drawn under it in the PDF
    bool alignPhase1 = false;       // export: the reference aligned at phase 1's start
    QString at;                     // note: when, ISO 8601; empty: now
    QString text;                   // note
    std::optional<qint64> corrects; // note: the id of the note it corrects
    QString reason;                 // note: why it corrects it
    QString copy;                   // backup's file
    bool force = false;             // backup: an existing file is replaced
    QString anchors;                // verify: the anchors a lab kept
    QString meaning;                // sign: esecuzione, revisione or approvazione
};

// Nothing, with what is wrong in `error`, for a command line that is not understood.
std::optional<Invocation> Parse(const QStringList& arguments, QString* error);
QString Usage();

// list, export, note, verify and backup; the PDF needs a Qt GUI application (a platform without a
// display does), the others only a core one.
int Run(const Invocation& invocation);
QString DatabasePath(const Invocation& invocation); // --database, else the user's record
// Who a note is written by: [Record] Operator= in the calidra.ini beside, else the user name.
QString Author();

} // namespace HistoryCli
