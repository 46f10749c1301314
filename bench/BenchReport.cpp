/*
 * Formats each verdict as one line on standard output and counts misses, failures included, for
 * exitCode.
 */
#include "bench/BenchReport.h"

#include <cstdio>

BenchReport::BenchReport(QString program)
    : m_program(std::move(program)) {}

void BenchReport::measurement(const QString& name, const QString& figures, const QString& target,
                              bool met) {
    // Only a false verdict counts; notes never do.
    if (!met)
        ++m_missed;
    // For example "board x: 3 ms  [target under 2 ms: MISSED]".
    print(QStringLiteral("%1 %2: %3  [target %4: %5]")
              .arg(m_program, name, figures, target,
                   met ? QStringLiteral("met") : QStringLiteral("MISSED")));
}

void BenchReport::note(const QString& name, const QString& figures) {
    print(QStringLiteral("%1 %2: %3").arg(m_program, name, figures));
}

void BenchReport::failure(const QString& name, const QString& reason) {
    ++m_missed;
    print(QStringLiteral("%1 %2: not measured, %3  [FAILED]").arg(m_program, name, reason));
}

void BenchReport::print(const QString& line) {
    // Flushed at once: the runner interleaves these lines with the programs it starts.
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}
