#pragma once

#include <QString>

// What a command-line use of the programs says to the person at the terminal: help and versions
// on standard output, refusals and results on standard error, as whole lines in UTF-8. Messages
// for a maintainer go to the logging categories instead (core/LogCategories.h).
namespace TerminalOutput {

void Out(const QString& text);    // as it is, on standard output
void Error(const QString& line);  // one line, with a newline, on standard error
void Prompt(const QString& text); // as it is, on standard error (a question before reading)

} // namespace TerminalOutput
