#pragma once

#include <QStringList>

// `calidra-history list` and `calidra-history export --preparation NAME [--from DATE]
// [--csv FILE] [--events FILE] [--pdf FILE]`, for scripts and a LIMS. Exit status 0 done, 2 no
// such preparation, 1 any other failure (said on standard error).
namespace HistoryCli {

bool IsCommand(const QStringList& arguments); // "list" or "export" first
int Run(const QStringList& arguments, const QString& databasePath);
// --database FILE anywhere in the arguments (taken out), else the user's record.
QString DatabasePath(QStringList& arguments);

} // namespace HistoryCli
