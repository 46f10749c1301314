/*
 * RunProgram starts a program with the given environment and waits up to the timeout for it to
 * start, then up to the timeout again for it to finish. It kills a program that runs too long, and
 * it decodes both output streams as UTF-8. describe() turns the result into a one-line failure
 * message, and FindTool looks for a tool on PATH first and then in fixed system folders.
 */
#include "ProgramRun.h"

#include "tests/support/EndsWithTest.h"

#include <QProcess>
#include <QStandardPaths>

QString ProgramRun::describe() const {
    // A run that never started has no exit code or output worth showing.
    if (!started)
        return QStringLiteral("did not start");
    if (!finished)
        return QStringLiteral("killed after its time; stderr: ") + errors;
    return QStringLiteral("exit code %1; stderr: %2").arg(exitCode).arg(errors);
}

ProgramRun RunProgram(const QString& program, const QStringList& arguments, int timeoutMs,
                      const QProcessEnvironment& environment) {
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    endsWithTest(process);
    process.start(program, arguments);
    // The same timeout is used for starting and then for finishing, so with the default of 60000
    // ms a run can take up to about two minutes, plus five seconds after a kill.
    run.started = process.waitForStarted(timeoutMs);
    if (!run.started)
        return run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // Waiting after the kill lets the process end, so whatever it wrote is still read below.
        process.waitForFinished(5000);
    }
    // A crash or a kill gives -1 instead of whatever exit code QProcess reports for an abnormal
    // exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString FindTool(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // /usr/sbin and /sbin are often missing from a user's PATH, which is why they are searched
    // here.
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
}
