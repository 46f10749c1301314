// How many device datagrams the running console takes in and records, beside a receiver that
// only reads, both fed the same stream over loopback at fixed rates and flat out: every rate three
// times, with the console as installed and again with the preparation record and MQTT publishing
// on. Prints the least, the middle and the most of the three for each figure.
#include "bench/BareReceiver.h"
#include "bench/BenchReport.h"
#include "bench/BenchWait.h"
#include "bench/ConsoleProcess.h"
#include "bench/LocalBroker.h"
#include "bench/LoopbackSender.h"
#include "bench/StatusFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the console's device port asks of the system, so both receivers queue alike.
constexpr int kConsoleReceiveBuffer = 4 * 1024 * 1024;
constexpr auto kPhase = 4s;
constexpr int kRounds = 3;
constexpr auto kQuiet = 300ms; // no new line in the traffic log for this long: the console is done

struct Rate {
    int perSecond; // 0: flat out
    const char* name;
};
constexpr std::array kRates = {Rate{2000, "2000/s"}, Rate{10000, "10000/s"}, Rate{50000, "50000/s"},
                               Rate{0, "flat out"}};

struct PhaseResult {
    quint64 sent;
    quint64 bare;
    quint64 recorded;
    double consoleCpu; // share of one core the console used until it had recorded the phase
};

PhaseResult RunPhase(LoopbackSender& sender, BareReceiver& bare, ConsoleProcess& console,
                     quint64& next, int perSecond) {
    const quint64 recordedBefore = console.recordedStatus();
    const quint64 bareBefore = bare.received();
    const double cpuBefore = console.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const quint64 sent = sender.run(next, perSecond, kPhase);
    next += sent;
    const quint64 recorded = console.settleRecorded(kQuiet, 20s) - recordedBefore;
    // The last quiet wait is idle time: the console's busy seconds are over the span before it.
    const double span = double(clock.elapsed() - kQuiet.count()) / 1000.0;
    const double cpu = (console.cpuSeconds() - cpuBefore) / span;
    const quint64 bareCount = bare.settle(200ms) - bareBefore;
    return {sent, bareCount, recorded, cpu};
}

double Ratio(quint64 part, quint64 whole) {
    return whole == 0 ? 0.0 : double(part) / double(whole);
}

// The least, the middle and the most of a few figures.
struct Spread {
    double min;
    double median;
    double max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

QString Show(const Spread& s, int decimals, double scale = 1.0) {
    return QStringLiteral("%1/%2/%3")
        .arg(s.min * scale, 0, 'f', decimals)
        .arg(s.median * scale, 0, 'f', decimals)
        .arg(s.max * scale, 0, 'f', decimals);
}

struct RateResults {
    Spread recordedPerBare;
    Spread recordedPerSent;
    Spread cpu;
    bool lossless; // every round recorded every message sent
    QString figures;
};

RateResults Summarise(const std::vector<PhaseResult>& rounds) {
    std::vector<double> perBare;
    std::vector<double> perSent;
    std::vector<double> cpu;
    bool lossless = true;
    quint64 sent = 0;
    quint64 bare = 0;
    quint64 recorded = 0;
    for (const PhaseResult& r : rounds) {
        perBare.push_back(Ratio(r.recorded, r.bare));
        perSent.push_back(Ratio(r.recorded, r.sent));
        cpu.push_back(r.consoleCpu);
        lossless = lossless && r.recorded == r.sent;
        sent += r.sent;
        bare += r.bare;
        recorded += r.recorded;
    }
    RateResults results{SpreadOf(perBare), SpreadOf(perSent), SpreadOf(cpu), lossless, {}};
    results.figures =
        QStringLiteral("recorded/bare %1, recorded/sent %2, console cpu %3% (min/median/max of "
                       "%4; in all sent %5, bare %6, recorded %7)")
            .arg(Show(results.recordedPerBare, 3), Show(results.recordedPerSent, 3),
                 Show(results.cpu, 1, 100.0))
            .arg(rounds.size())
            .arg(sent)
            .arg(bare)
            .arg(recorded);
    return results;
}

struct Setup {
    const char* name;
    bool recordAndMqtt;
};

// One console, every rate kRounds times, then whether its port still answers. Returns the median
// console cpu at 10,000/s, or nothing when the console could not run.
std::optional<double> Measure(BenchReport& report, const QString& binary, const Setup& setup,
                              const LocalBroker& broker, std::optional<double> plainCpu) {
    const QString prefix = QLatin1String(setup.name) + QStringLiteral(", ");
    ConsoleProcess console(binary, QCoreApplication::applicationDirPath());
    QByteArray ini = setup.recordAndMqtt ? QByteArrayLiteral("[Record]\nEnabled=1\n")
                                         : QByteArrayLiteral("[Record]\nEnabled=0\n");
    if (setup.recordAndMqtt)
        ini += broker.consoleSettings();
    console.setExtraSettings(ini);
    BareReceiver bare(kConsoleReceiveBuffer);
    LoopbackSender sender({console.devicePort(), bare.port()});
    if (!console.start()) {
        report.failure(prefix + QStringLiteral("start"),
                       QStringLiteral("the console did not start"));
        return std::nullopt;
    }
    // The device introduces its phases first, as it does after a start.
    const bool greeted = WaitFor(
        [&] {
            sender.send(StatusFeed::PhaseParameters(), console.devicePort());
            return console.recordedParameters() > 0;
        },
        20s);
    if (!greeted) {
        report.failure(prefix + QStringLiteral("start"),
                       QStringLiteral("the console recorded nothing: ") + console.errorHead(5));
        return std::nullopt;
    }

    std::optional<double> cpuAt10000;
    quint64 next = 0;
    for (const Rate rate : kRates) {
        std::vector<PhaseResult> rounds;
        for (int round = 0; round < kRounds; ++round)
            rounds.push_back(RunPhase(sender, bare, console, next, rate.perSecond));
        const RateResults r = Summarise(rounds);
        const QString name = prefix + QLatin1String(rate.name);
        switch (rate.perSecond) {
        case 10000:
            cpuAt10000 = r.cpu.median;
            if (plainCpu)
                report.measurement(name, r.figures,
                                   QStringLiteral("none lost, median cpu <= 1.2 x %1% = %2%")
                                       .arg(*plainCpu * 100.0, 0, 'f', 1)
                                       .arg(*plainCpu * 120.0, 0, 'f', 1),
                                   r.lossless && r.cpu.median <= 1.2 * *plainCpu);
            else
                report.measurement(name, r.figures, QStringLiteral("none lost, median cpu <= 25%"),
                                   r.lossless && r.cpu.median <= 0.25);
            break;
        case 50000:
            report.measurement(name, r.figures, QStringLiteral("none lost over 4 s"), r.lossless);
            break;
        case 0:
            report.measurement(name, r.figures, QStringLiteral("median recorded/bare >= 0.5"),
                               r.recordedPerBare.median >= 0.5);
            break;
        default:
            report.note(name, r.figures);
        }
    }

    // The port still answers after the flood: a device that names itself lands in the registry.
    QElapsedTimer clock;
    clock.start();
    const bool answered = WaitFor(
        [&] {
            sender.send(QByteArrayLiteral("$MARK"), console.devicePort());
            return console.devicesJson().contains(QLatin1String("\"MARK\""));
        },
        10s);
    report.measurement(
        prefix + QStringLiteral("after the flood"),
        answered ? QStringLiteral("\"$MARK\" in Devices.json after %1 ms").arg(clock.elapsed())
                 : QStringLiteral("\"$MARK\" never reached Devices.json"),
        QStringLiteral("the port still answers"), answered && console.running());
    const QString errors = console.errorHead(3);
    if (!errors.isEmpty())
        report.note(prefix + QStringLiteral("console standard error"), errors);
    return cpuAt10000;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("ingest"));

    // By default the console built beside this program; another build can be named to compare.
    // "--record-only" measures only the console with the record and MQTT on (to profile it).
    QStringList arguments = QCoreApplication::arguments();
    const bool recordOnly = arguments.removeAll(QStringLiteral("--record-only")) > 0;
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);
    LocalBroker broker;
    if (!broker.start()) {
        report.failure(QStringLiteral("broker"), QStringLiteral("mosquitto did not start"));
        return report.exitCode();
    }
    const std::optional<double> plainCpu =
        recordOnly ? std::optional<double>(1.0)
                   : Measure(report, binary, Setup{"record off", false}, broker, std::nullopt);
    if (plainCpu)
        Measure(report, binary, Setup{"record and MQTT on", true}, broker, plainCpu);
    return report.exitCode();
}
