// What the preparation record costs and how its history opens. First the real console fed 10,000
// status messages a second for 5 s over loopback, with the record off ([Record] Enabled=0) and on,
// taken in turns: its processor time, whether every message reached the traffic log and, with the
// record on, the record itself. Then the history window opening a 12-hour run (4 messages a
// second, 172,800 samples) until its chart has been painted.
#include "bench/BenchReport.h"
#include "bench/BenchWait.h"
#include "bench/ConsoleProcess.h"
#include "bench/LoopbackSender.h"
#include "bench/StatusFeed.h"
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"
#include "tests/support/PreparationFeed.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 10000;
constexpr auto kPhase = 5s;
constexpr int kRounds = 2; // record off and on, in turns, twice
constexpr int kRunHours = 12;
constexpr int kOpenings = 3;

// Every sample in the record, whichever preparation or day row holds it.
qint64 RecordedSamples(const QString& documentsDir) {
    const QString path = RecordSchema::DatabasePath(documentsDir);
    if (!QFileInfo::exists(path))
        return 0;
    RecordReader reader(path);
    qint64 total = 0;
    for (const PreparationSummary& p : reader.list())
        total += p.sampleCount;
    return total;
}

struct Run {
    double cpu = 0; // share of one core over the measured span
    quint64 sent = 0;
    quint64 logged = 0;
    qint64 inRecord = -1;    // -1: record off
    quint64 loggedInAll = 0; // status messages in the traffic log since the console started
    bool started = false;
};

Run Ingest(const QString& binary, bool record) {
    Run run;
    ConsoleProcess console(binary, QCoreApplication::applicationDirPath());
    console.setExtraSettings(record ? QByteArrayLiteral("[Record]\nEnabled=1\n")
                                    : QByteArrayLiteral("[Record]\nEnabled=0\n"));
    LoopbackSender sender({console.devicePort()});
    run.started =
        console.start() && WaitFor(
                               [&] {
                                   sender.send(StatusFeed::PhaseParameters(), console.devicePort());
                                   return console.recordedParameters() > 0;
                               },
                               20s);
    if (!run.started)
        return run;
    quint64 next = sender.run(0, kRate, 1s); // warm up
    console.settleRecorded(300ms, 10s);
    const quint64 before = console.recordedStatus();
    const double cpuBefore = console.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    run.sent = sender.run(next, kRate, kPhase);
    next += run.sent;
    run.logged = console.settleRecorded(500ms, 20s) - before;
    run.cpu = (console.cpuSeconds() - cpuBefore) / (double(clock.elapsed()) / 1000.0);
    run.loggedInAll = console.recordedStatus();
    if (record) {
        // Written once a second: the last batch lands within a second or two.
        WaitFor([&] { return RecordedSamples(console.documentsDir()) >= qint64(run.loggedInAll); },
                10s);
        run.inRecord = RecordedSamples(console.documentsDir());
    }
    return run;
}

void MeasureRecordingCost(BenchReport& report, const QString& binary) {
    std::vector<double> off;
    std::vector<double> on;
    for (int round = 0; round < kRounds; ++round) {
        for (const bool record : {false, true}) {
            const Run r = Ingest(binary, record);
            const QString name = QStringLiteral("record %1, round %2")
                                     .arg(record ? QStringLiteral("on") : QStringLiteral("off"))
                                     .arg(round + 1);
            if (!r.started) {
                report.failure(name, QStringLiteral("the console did not start"));
                continue;
            }
            (record ? on : off).push_back(r.cpu);
            QString figures = QStringLiteral("%1/s for %2 s: traffic log %3 of %4, console cpu %5%")
                                  .arg(kRate)
                                  .arg(std::chrono::seconds(kPhase).count())
                                  .arg(r.logged)
                                  .arg(r.sent)
                                  .arg(r.cpu * 100.0, 0, 'f', 1);
            bool lossless = r.logged == r.sent;
            if (record) {
                figures += QStringLiteral(", record %1 of %2 in the traffic log since start")
                               .arg(r.inRecord)
                               .arg(r.loggedInAll);
                lossless = lossless && r.inRecord == qint64(r.loggedInAll);
            }
            report.measurement(name, figures, QStringLiteral("none lost"), lossless);
        }
    }
    if (off.empty() || on.empty())
        return;
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v)
            sum += x;
        return sum / double(v.size());
    };
    const double ratio = mean(on) / mean(off);
    report.measurement(QStringLiteral("recording cost"),
                       QStringLiteral("console cpu %1% with the record, %2% without: %3×")
                           .arg(mean(on) * 100.0, 0, 'f', 1)
                           .arg(mean(off) * 100.0, 0, 'f', 1)
                           .arg(ratio, 0, 'f', 2),
                       QStringLiteral("within 1.2×"), ratio <= 1.2);
}

// A 12-hour run at 4 messages a second as the console records it: phases 1 and 2, an alarm
// raised and cleared every hour, the operator's start and stop; it ends an hour ago, so the
// window's default dates show it.
void RecordTwelveHours(const QString& documentsDir) {
    QDateTime now = QDateTime::currentDateTime().addSecs(-(kRunHours + 1) * 3600);
    ConsoleConfig config;
    config.documentsDir = documentsDir;
    config.now = [&now] { return now; };
    PreparationContext context;
    context.deviceName = QStringLiteral("Reattore-Bench");
    context.deviceAddress = QStringLiteral("10.0.0.7");
    context.firmware = QStringLiteral("FW-2.1");
    context.setPoint1 = 60;
    context.duration1 = kRunHours * 1800;
    context.setPoint2 = 80;
    context.duration2 = kRunHours * 1800;
    Recorder recorder(config, {});
    PreparationFeed feed(recorder, [&now] { return now.toMSecsSinceEpoch(); });
    feed.device(context);
    feed.named(QStringLiteral("Dodici ore"));
    feed.command(QStringLiteral("RUN"), CommandOrigin::Operator);
    const int messages = kRunHours * 3600 * 4;
    for (int i = 0; i < messages; ++i) {
        now = now.addMSecs(250);
        const int phase = i < messages / 2 ? 1 : 2;
        const float temperature = 20.0f + float(i % 2400) / 40.0f;
        const int alarm = (i % 14400) >= 40 && (i % 14400) < 80 ? 0x0004 : 0;
        if (i % 14400 == 40)
            feed.alarm(0x0004, true);
        if (i % 14400 == 80)
            feed.alarm(0x0004, false);
        if (i == messages / 2)
            feed.phase(1, 2);
        StatusSample s;
        s.running = true;
        s.phase = phase;
        s.temperature = temperature;
        s.setPoint = phase == 1 ? 60 : 80;
        s.timeLeft = (messages - i) / 4 % 43200;
        s.heater = true;
        s.stirrer = true;
        s.alarmCode = alarm;
        s.raw = QStringLiteral("#R %1 %2 %3 %4 H1 %5")
                    .arg(phase)
                    .arg(double(temperature), 5, 'f', 1, QLatin1Char('0'))
                    .arg(double(s.setPoint), 5, 'f', 1, QLatin1Char('0'))
                    .arg(s.timeLeft, 5, 10, QLatin1Char('0'))
                    .arg(alarm, 4, 16, QLatin1Char('0'));
        feed.status(s);
        if (i % 4 == 3)
            recorder.flush(); // a transaction a second, as in the console
    }
    feed.command(QStringLiteral("STOP"), CommandOrigin::Operator);
    recorder.drain();
}

void MeasureHistoryOpening(BenchReport& report) {
    QTemporaryDir dir;
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    QElapsedTimer writing;
    writing.start();
    RecordTwelveHours(documents);
    const QString path = RecordSchema::DatabasePath(documents);
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    report.note(QStringLiteral("12-hour run recorded"),
                QStringLiteral("%1 samples in %2 ms, %3 MB on disk")
                    .arg(kRunHours * 3600 * 4)
                    .arg(writing.elapsed())
                    .arg(double(bytes) / 1e6, 0, 'f', 1));

    std::vector<qint64> times;
    double duration = 0;
    for (int i = 0; i < kOpenings; ++i) {
        QElapsedTimer clock;
        clock.start();
        HistoryWindow window(path);
        window.resize(1280, 800);
        window.show();
        auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
        if (chart == nullptr) {
            report.failure(QStringLiteral("history window"), QStringLiteral("no chart"));
            return;
        }
        chart->repaint();
        QApplication::processEvents();
        times.push_back(clock.elapsed());
        duration = chart->chart().duration();
    }
    const qint64 worst = *std::max_element(times.begin(), times.end());
    QStringList each;
    for (const qint64 t : times)
        each << QString::number(t);
    report.measurement(QStringLiteral("history window, 12-hour run"),
                       QStringLiteral("chart of %1 h shown in %2 ms (openings: %3 ms)")
                           .arg(duration / 3600.0, 0, 'f', 1)
                           .arg(worst)
                           .arg(each.join(QStringLiteral(", "))),
                       QStringLiteral("under 1 s"), worst < 1000 && duration > 11.9 * 3600);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BenchReport report(QStringLiteral("record"));
    // By default the console built beside this program; another build can be named to compare.
    const QStringList arguments = QCoreApplication::arguments();
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);
    MeasureRecordingCost(report, binary);
    MeasureHistoryOpening(report);
    return report.exitCode();
}
