// What the operator log says while the record cannot be written: the rule alone, with the times a
// test chooses, and the writer following it with the disk's failures and the clock put in by the
// test, so it holds whatever a file system does.
#include "record/RecordWriter.h"
#include "record/WritabilityReport.h"
#include "tests/record/RecordTestSupport.h"

#include <atomic>
#include <mutex>

namespace {

const QString kNotWritable =
    QStringLiteral("Registro delle preparazioni non scrivibile: disco pieno");
const QString kWritable = QStringLiteral("Registro delle preparazioni di nuovo scrivibile");

struct Step {
    bool written;   // else a write that failed
    qint64 atMs;    // on the writer's steady clock
    qint64 dropped; // rows dropped since the writer began
    QString line;   // what the operator log gets, empty for nothing
};

struct RuleCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class Writability : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Writability, TheLogSaysItOnceAndAnswersOnlyWhatItSaid) {
    WritabilityReport report;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const auto line =
            step.written ? report.written(step.dropped)
                         : report.failed(QStringLiteral("disco pieno"), step.atMs, step.dropped);
        EXPECT_EQ(line.value_or(QString()), step.line) << "step " << index;
        ++index;
    }
}

std::vector<Step> Flapping() {
    // Eighteen failures and successes in 2.5 s, as a full disk that lets small commits through
    // gave: one pair of lines, not eighteen.
    std::vector<Step> steps{{false, 0, 0, kNotWritable}, {true, 70, 0, kWritable}};
    for (int i = 1; i < 18; ++i) {
        steps.push_back({false, i * 140, 0, QString()});
        steps.push_back({true, i * 140 + 70, 0, QString()});
    }
    // A minute after the last line a failure is said again, with the attempts that failed since.
    steps.push_back({false, 60000, 0, kNotWritable + QStringLiteral(" (18 tentativi falliti)")});
    steps.push_back({false, 61000, 0, QString()});
    steps.push_back({true, 62000, 0, kWritable});
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Record, Writability,
    ::testing::Values(RuleCase{"FlappingDisk", Flapping()},
                      RuleCase{"FailingForAnHour",
                               {{false, 0, 0, kNotWritable},
                                {false, 1000, 0, QString()},
                                {false, 60000, 0, QString()},
                                {false, 3600000, 0, QString()},
                                {true, 3601000, 0, kWritable}}},
                      RuleCase{"RowsDroppedAreCounted",
                               {{false, 0, 0, kNotWritable},
                                {false, 1000, 30, QString()},
                                {true, 2000, 30, kWritable + QStringLiteral(" (30 righe perse)")}}},
                      RuleCase{"RowsDroppedAreSaidAtOnceEvenWithinTheMinute",
                               {{false, 0, 0, kNotWritable},
                                {true, 1000, 0, kWritable},
                                {false, 2000, 5,
                                 kNotWritable + QStringLiteral(" (1 tentativo fallito)")},
                                {true, 3000, 5, kWritable + QStringLiteral(" (5 righe perse)")}}},
                      RuleCase{"WrittenWithoutAFailureSaysNothing", {{true, 0, 0, QString()}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer with a disk that refuses every other write: the lines follow the rule, and every row
// that waited is in the file in the end.
TEST_F(RecordFixture, TheWriterFollowsTheRuleWhateverTheDiskDoes) {
    std::atomic<qint64> clock{0};
    std::atomic<int> attempts{0};
    std::atomic<bool> flapping{true};
    std::mutex linesMutex;
    QStringList lines;
    RecordWriter::Hooks hooks;
    hooks.clockMs = [&] { return clock.load(); };
    hooks.fault = [&] {
        return flapping && attempts++ % 2 == 0 ? QStringLiteral("disco pieno") : QString();
    };
    const int batches = 36;
    {
        RecordWriter writer(
            path(), RecordWriter::Limits{1000, 1000, 5},
            [&](const QString& line) {
                std::lock_guard lock(linesMutex);
                lines << line;
            },
            hooks);
        for (int i = 0; i < batches; ++i) {
            RecordBatch batch;
            if (i == 0) {
                PreparationOp open;
                open.key = 1;
                open.kind = PreparationKind::Named;
                open.name = QStringLiteral("Disco");
                open.context = context;
                batch.preparations.push_back(open);
            }
            SampleRow row;
            row.key = 1;
            row.timeMs = 1000 + i;
            row.temperature = 20 + i;
            row.raw = StatusText('R', 1, 20 + i);
            batch.samples.push_back(row);
            writer.submit(std::move(batch));
            writer.drain();
            clock += 70; // 36 attempts in 2.5 s of the writer's clock
        }
        EXPECT_GE(writer.failures(), batches / 2) << "the disk refused every other write";
        flapping = false; // what still waits is written before the writer ends
    }
    EXPECT_EQ(lines, (QStringList{kNotWritable, kWritable}));
    RecordReader reader(path());
    const auto found = reader.find(QStringLiteral("Disco"));
    ASSERT_TRUE(found) << reader.error().toStdString();
    EXPECT_EQ(found->sampleCount, batches) << "nothing that waited was lost";
}

} // namespace
