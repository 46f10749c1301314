// The alert rules that ship with the package, through Prometheus's own tool: the file loads, each
// alert fires on its series and keeps quiet on the near misses (calidra-alerts-test.yml), and no
// alert is left without such series.
#include "tests/support/EndsWithTest.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Message shared by both promtool tests when the tool cannot be found.
const char* const kMissing =
    "promtool is missing: install the Debian package prometheus (scripts/setup does)";

struct ToolRun {
    int exitCode = -1;
    QString output;
};

// Runs a program with stderr merged into stdout, so a failure message reaches the test output. A
// run that takes over 60 s is killed and reaped. A crash or timeout reports -1, so it can never
// pass as exit code 0.
ToolRun RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    endsWithTest(process);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not finish within a minute")};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Returns an empty string when the file cannot be opened, which callers reject with
// ASSERT_FALSE(isEmpty()).
QString ReadText(const char* fileName) {
    QFile file(QString::fromUtf8(fileName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString Promtool() {
    return QStandardPaths::findExecutable(QStringLiteral("promtool"));
}

TEST(AlertRulesTest, TheRulesFilePassesPromtoolCheck) {
    const QString promtool = Promtool();
    ASSERT_FALSE(promtool.isEmpty()) << kMissing;
    const ToolRun run = RunTool(promtool, {QStringLiteral("check"), QStringLiteral("rules"),
                                           QStringLiteral(CALIDRA_ALERT_RULES)});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Requires promtool's own "SUCCESS" line as well as exit code 0.
    EXPECT_TRUE(run.output.contains(QLatin1String("SUCCESS"))) << run.output.toStdString();
}

TEST(AlertRulesTest, EachAlertFiresOnItsSeriesAndNotOnTheNearMisses) {
    const QString promtool = Promtool();
    ASSERT_FALSE(promtool.isEmpty()) << kMissing;
    const ToolRun run = RunTool(promtool, {QStringLiteral("test"), QStringLiteral("rules"),
                                           QStringLiteral(CALIDRA_ALERT_RULES_TESTS)});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

// promtool passes a test file that never names an alert; each alert must be seen firing there.
TEST(AlertRulesTest, EveryAlertIsSeenFiringInTheUnitTests) {
    // The two files are read as text, and alerts are matched by name with regular expressions.
    const QString rules = ReadText(CALIDRA_ALERT_RULES);
    const QString tests = ReadText(CALIDRA_ALERT_RULES_TESTS);
    ASSERT_FALSE(rules.isEmpty());
    ASSERT_FALSE(tests.isEmpty());
    // Matches each "- alert: Name" line of the rules file.
    static const QRegularExpression alert(QStringLiteral(R"(^\s*- alert: (\w+)\s*$)"),
                                          QRegularExpression::MultilineOption);
    // Counts an alert as firing only when its alertname is followed by exp_alerts with at least
    // one exp_labels entry. A test that expects silence, with an empty exp_alerts, does not count.
    static const QRegularExpression firing(
        QStringLiteral(R"(alertname: (\w+)\s*\n\s*exp_alerts:\s*\n\s*- exp_labels:)"));
    QSet<QString> seenFiring;
    for (const QRegularExpressionMatch& m : firing.globalMatch(tests))
        seenFiring.insert(m.captured(1));
    int alerts = 0;
    for (const QRegularExpressionMatch& m : alert.globalMatch(rules)) {
        ++alerts;
        EXPECT_TRUE(seenFiring.contains(m.captured(1)))
            << m.captured(1).toStdString() << " is never expected to fire in "
            << CALIDRA_ALERT_RULES_TESTS;
    }
    // At least one alert must be found, so a pattern that matches nothing cannot pass vacuously.
    EXPECT_GT(alerts, 0);
}

} // namespace
