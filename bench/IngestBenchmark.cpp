// How many device datagrams the running console takes in and records, beside a receiver that
// only reads, both fed the same stream over loopback at fixed rates and flat out: every rate three
// times, with the console as installed and, taking turns with it, one with the preparation record
// and MQTT publishing on. Prints the least, the middle and the most of the three for each figure.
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
#include <memory>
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
                     quint64& next, int perSecond, std::chrono::milliseconds duration = kPhase) {
    const quint64 recordedBefore = console.recordedStatus();
    const quint64 bareBefore = bare.received();
    const double cpuBefore = console.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const quint64 sent = sender.run(next, perSecond, duration);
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

// One console with its own bare receiver and sender, so that two consoles can take turns.
struct Rig {
    Rig(const QString& binary, const char* rigName, bool recordAndMqtt, const LocalBroker& broker)
        : name(QLatin1String(rigName))
        , console(binary, QCoreApplication::applicationDirPath())
        , bare(kConsoleReceiveBuffer)
        , sender({console.devicePort(), bare.port()}) {
        QByteArray ini = recordAndMqtt ? QByteArrayLiteral("[Record]\nEnabled=1\n")
                                       : QByteArrayLiteral("[Record]\nEnabled=0\n");
        if (recordAndMqtt)
            ini += broker.consoleSettings();
        console.setExtraSettings(ini);
    }

    // Started, and the device has introduced its phases, as it does after a start.
    bool start(BenchReport& report) {
        if (!console.start()) {
            report.failure(name + QStringLiteral(", start"),
                           QStringLiteral("the console did not start"));
            return false;
        }
        const bool greeted = WaitFor(
            [&] {
                sender.send(StatusFeed::PhaseParameters(), console.devicePort());
                return console.recordedParameters() > 0;
            },
            20s);
        if (!greeted)
            report.failure(name + QStringLiteral(", start"),
                           QStringLiteral("the console recorded nothing: ") + console.errorHead(5));
        return greeted;
    }

    // Whether the port still answers after the flood: a device that names itself lands in the
    // registry.
    void reportAnswer(BenchReport& report) {
        QElapsedTimer clock;
        clock.start();
        const bool answered = WaitFor(
            [&] {
                sender.send(QByteArrayLiteral("$MARK"), console.devicePort());
                return console.devicesJson().contains(QLatin1String("\"MARK\""));
            },
            10s);
        report.measurement(
            name + QStringLiteral(", after the flood"),
            answered ? QStringLiteral("\"$MARK\" in Devices.json after %1 ms").arg(clock.elapsed())
                     : QStringLiteral("\"$MARK\" never reached Devices.json"),
            QStringLiteral("the port still answers"), answered && console.running());
        const QString errors = console.errorHead(3);
        if (!errors.isEmpty())
            report.note(name + QStringLiteral(", console standard error"), errors);
    }

    QString name;
    ConsoleProcess console;
    BareReceiver bare;
    LoopbackSender sender;
    quint64 next = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("ingest"));

    // By default the console built beside this program; another build can be named to compare.
    // "--record-only" measures only the console with the record and MQTT on (to profile it);
    // "--sustain" feeds that console 10,000 messages/s for two minutes instead and prints its
    // processor time every 10 s (whether the cost stays flat as the logs and the record grow).
    QStringList arguments = QCoreApplication::arguments();
    const bool sustain = arguments.removeAll(QStringLiteral("--sustain")) > 0;
    const bool recordOnly = arguments.removeAll(QStringLiteral("--record-only")) > 0 || sustain;
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);
    LocalBroker broker;
    if (!broker.start()) {
        report.failure(QStringLiteral("broker"), QStringLiteral("mosquitto did not start"));
        return report.exitCode();
    }
    // The two consoles run side by side and take turns, round by round, so that whatever else the
    // computer does weighs on both alike; the one not fed meanwhile sits idle.
    std::vector<std::unique_ptr<Rig>> rigs;
    if (!recordOnly)
        rigs.push_back(std::make_unique<Rig>(binary, "record off", false, broker));
    rigs.push_back(std::make_unique<Rig>(binary, "record and MQTT on", true, broker));
    for (const auto& rig : rigs) {
        if (!rig->start(report))
            return report.exitCode();
    }
    if (sustain) {
        Rig& rig = *rigs.front();
        std::vector<double> windows;
        bool lossless = true;
        for (int window = 0; window < 12; ++window) {
            const PhaseResult r = RunPhase(rig.sender, rig.bare, rig.console, rig.next, 10000, 10s);
            windows.push_back(r.consoleCpu);
            lossless = lossless && r.recorded == r.sent;
        }
        QStringList shares;
        for (const double cpu : windows)
            shares << QString::number(cpu * 100.0, 'f', 1);
        const Spread spread = SpreadOf(windows);
        report.measurement(
            rig.name + QStringLiteral(", 10000/s for 120 s"),
            QStringLiteral("console cpu per 10 s: %1%").arg(shares.join(QLatin1String(" "))),
            QStringLiteral("none lost, every window <= 25%, the last within 1.25x of the first"),
            lossless && windows.back() <= 1.25 * windows.front() && spread.max <= 0.25);
        return report.exitCode();
    }

    for (const Rate rate : kRates) {
        std::vector<std::vector<PhaseResult>> rounds(rigs.size());
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t i = 0; i < rigs.size(); ++i) {
                Rig& rig = *rigs[i];
                rounds[i].push_back(
                    RunPhase(rig.sender, rig.bare, rig.console, rig.next, rate.perSecond));
            }
        }
        std::optional<double> plainCpu;
        for (std::size_t i = 0; i < rigs.size(); ++i) {
            const RateResults r = Summarise(rounds[i]);
            const QString name = rigs[i]->name + QStringLiteral(", ") + QLatin1String(rate.name);
            const bool withRecord = i > 0 || recordOnly;
            switch (rate.perSecond) {
            case 10000:
                if (!withRecord) {
                    plainCpu = r.cpu.median;
                    report.measurement(name, r.figures,
                                       QStringLiteral("none lost, median cpu <= 25%"),
                                       r.lossless && r.cpu.median <= 0.25);
                } else if (plainCpu) {
                    report.measurement(name, r.figures,
                                       QStringLiteral("none lost, median cpu <= 1.2 x %1% = %2%")
                                           .arg(*plainCpu * 100.0, 0, 'f', 1)
                                           .arg(*plainCpu * 120.0, 0, 'f', 1),
                                       r.lossless && r.cpu.median <= 1.2 * *plainCpu);
                } else {
                    report.note(name, r.figures);
                }
                break;
            case 50000:
                report.measurement(name, r.figures, QStringLiteral("none lost over 4 s"),
                                   r.lossless);
                break;
            case 0:
                report.measurement(name, r.figures, QStringLiteral("median recorded/bare >= 0.5"),
                                   r.recordedPerBare.median >= 0.5);
                break;
            default:
                report.note(name, r.figures);
            }
        }
    }
    for (const auto& rig : rigs)
        rig->reportAnswer(report);
    return report.exitCode();
}
