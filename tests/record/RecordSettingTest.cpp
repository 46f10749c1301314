// [Record] Enabled in calidra.ini switches the preparation record off (for a measurement beside
// the same console without it); a value that does not read is refused and the record stays on.
#include "core/DeploymentSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(RecordSetting, EnabledSwitchesTheRecordAndRefusesWhatDoesNotRead) {
    const struct {
        const char* value;
        bool record;
        bool refused;
    } cases[] = {{"0", false, false}, {"1", true, false}, {" 0 ", false, false},
                 {"no", true, true},  {"2", true, true},  {"", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("calidra.ini"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("[Record]\nEnabled=") + c.value + '\n');
        out.close();
        ConsoleConfig config;
        const QStringList problems = DeploymentSettings::Apply(file, config);
        EXPECT_EQ(config.record, c.record);
        EXPECT_EQ(problems.size(), c.refused ? 1 : 0)
            << problems.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace

// [Record] Operator names who the operator's commands are recorded as given by, where a lab
// shares one account; a comma is part of the name.
TEST(RecordSetting, OperatorIsTheNameAsWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("calidra.ini"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[Record]\nOperator=Rossi, Mario\n");
    out.close();
    ConsoleConfig config;
    EXPECT_TRUE(DeploymentSettings::Apply(file, config).isEmpty());
    EXPECT_EQ(config.recordOperator, QStringLiteral("Rossi, Mario"));
}
