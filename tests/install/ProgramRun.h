#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a program said and how it ended; `finished` is false when it was killed for running late.
struct ProgramRun {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QString output;
    QString errors;

    // One line for a failed expectation: how it ended and what it wrote on standard error.
    QString describe() const;
};

ProgramRun
RunProgram(const QString& program, const QStringList& arguments, int timeoutMs = 60000,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// A tool on PATH or in the administrator's folders; empty when it is not installed.
QString FindTool(const QString& name);
