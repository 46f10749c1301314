#pragma once

#include <QString>

// The lines a benchmark prints: one per measurement, with its figures and, where it has one,
// its target and whether the run met it. The verdicts add up to the program's exit status.
class BenchReport final {
public:
    explicit BenchReport(QString program);

    // "<program> <name>: <figures>  [target <target>: met]" or "...: MISSED]".
    void measurement(const QString& name, const QString& figures, const QString& target, bool met);
    // Figures without a target: context for reading the measurements.
    void note(const QString& name, const QString& figures);
    // A measurement that could not be taken counts as a missed target.
    void failure(const QString& name, const QString& reason);

    int missed() const { return m_missed; }
    int exitCode() const { return m_missed == 0 ? 0 : 1; }

private:
    void print(const QString& line);

    QString m_program;
    int m_missed = 0;
};
