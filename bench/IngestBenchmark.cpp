// How many device datagrams the running console takes in and records, beside a receiver that
// only reads, both fed the same stream over loopback at fixed rates and flat out: every rate three
// times, with the console as installed and, taking turns with it, one with the preparation record
// and MQTT publishing on. Prints the least, the middle and the most of the three for each figure.
// Then the console as a lab computer has it after installation, fed by a plain program: no
// registry, the record on, no companion program listening, a device that never sent its phases,
// and a sender that never naps (one system call a datagram), beside the bare receiver fed the same
// way in runs of its own; what it kept is printed beside its processor time, so a console that
// waits while datagrams are dropped shows.
#include "bench/BackgroundWork.h"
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

// The plain configuration's rates, as a lab measured them: the sender's top speed for 1 s, and
// paced rates below and above the console's ceiling.
struct PlainRate {
    int perSecond; // 0: flat out
    std::chrono::milliseconds duration;
    const char* name;
};
constexpr std::array kPlainRates = {
    PlainRate{10000, 4000ms, "10000/s for 4 s"}, PlainRate{50000, 4000ms, "50000/s for 4 s"},
    PlainRate{100000, 2000ms, "100000/s for 2 s"}, PlainRate{150000, 1300ms, "150000/s for 1.3 s"},
    PlainRate{0, 1000ms, "flat out for 1 s"}};

struct PlainResult {
    quint64 sent;
    quint64 kept;
    double seconds;     // how long the sender ran
    double cpuSeconds;  // the console's processor time until it had written what it kept
    double cpuWhileFed; // its share of a core while the sender ran
    quint64 bareSent;   // the same run fed to the bare receiver alone
    quint64 bareReceived;
    double bareSeconds;
};

PlainResult RunPlainRound(ConsoleProcess& console, LoopbackSender& toConsole, BareReceiver& bare,
                          LoopbackSender& toBare, quint64& next, const PlainRate& rate) {
    PlainResult r{};
    const quint64 keptBefore = console.recordedStatus();
    const double cpuBefore = console.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    r.sent = toConsole.runPlain(next, rate.perSecond, rate.duration);
    r.seconds = double(clock.elapsed()) / 1000.0;
    r.cpuWhileFed = (console.cpuSeconds() - cpuBefore) / r.seconds;
    next += r.sent;
    r.kept = console.settleRecorded(kQuiet, 20s) - keptBefore;
    r.cpuSeconds = console.cpuSeconds() - cpuBefore;

    const quint64 bareBefore = bare.received();
    clock.restart();
    r.bareSent = toBare.runPlain(next, rate.perSecond, rate.duration);
    r.bareSeconds = double(clock.elapsed()) / 1000.0;
    next += r.bareSent;
    r.bareReceived = bare.settle(200ms) - bareBefore;
    return r;
}

// The console as installed, fed by a plain sender; the bare receiver in runs of its own, taking
// turns with the console round by round, so that what else the computer does weighs on both.
void RunPlainConfiguration(const QString& binary, BenchReport& report, const QString& conditions) {
    const QString name = QStringLiteral("as installed, plain sender") + conditions;
    ConsoleProcess console(binary, QCoreApplication::applicationDirPath());
    console.setNoCompanion(); // and no [Record] section: the record is on by default
    BareReceiver bare(kConsoleReceiveBuffer);
    LoopbackSender toConsole({console.devicePort()});
    LoopbackSender toBare({bare.port()});
    if (!console.start()) {
        report.failure(name, QStringLiteral("the console did not start"));
        return;
    }
    // Ready once a status message reaches the traffic log; no phase parameters are sent.
    quint64 next = 0;
    const bool ready = WaitFor(
        [&] {
            toConsole.send(StatusFeed::Message(next++), console.devicePort());
            return console.recordedStatus() > 0;
        },
        20s);
    if (!ready) {
        report.failure(name,
                       QStringLiteral("the console recorded nothing: ") + console.errorHead(5));
        return;
    }
    console.settleRecorded(kQuiet, 5s);

    std::vector<std::vector<PlainResult>> rounds(kPlainRates.size());
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < kPlainRates.size(); ++i)
            rounds[i].push_back(
                RunPlainRound(console, toConsole, bare, toBare, next, kPlainRates[i]));
    }

    // Per rate: kept per second (median), kept of sent, kept per second beside the bare receiver's.
    std::vector<double> keptPerSecond(kPlainRates.size());
    for (std::size_t i = 0; i < kPlainRates.size(); ++i) {
        std::vector<double> perSecond, ofSent, ofBare, cpu, cpuFed;
        bool lossless = true;
        for (const PlainResult& r : rounds[i]) {
            perSecond.push_back(double(r.kept) / r.seconds);
            ofSent.push_back(Ratio(r.kept, r.sent));
            ofBare.push_back((double(r.kept) / r.seconds) /
                             std::max(1.0, double(r.bareReceived) / r.bareSeconds));
            cpu.push_back(r.cpuSeconds);
            cpuFed.push_back(r.cpuWhileFed);
            lossless = lossless && r.kept == r.sent;
        }
        const Spread kept = SpreadOf(perSecond);
        keptPerSecond[i] = kept.median;
        std::vector<double> bareRates;
        for (const PlainResult& r : rounds[i])
            bareRates.push_back(double(r.bareReceived) / r.bareSeconds);
        const QString figures =
            QStringLiteral("kept %1/s, kept/sent %2, kept/bare %3; console cpu %4 s (%5% of a "
                           "core while fed); bare receiver %6/s (min/median/max of %7)")
                .arg(Show(kept, 0), Show(SpreadOf(ofSent), 3), Show(SpreadOf(ofBare), 3),
                     Show(SpreadOf(cpu), 2), Show(SpreadOf(cpuFed), 0, 100.0),
                     Show(SpreadOf(bareRates), 0))
                .arg(kRounds);
        const PlainRate& rate = kPlainRates[i];
        const QString row = name + QStringLiteral(", ") + QLatin1String(rate.name);
        if (rate.perSecond == 50000) {
            report.measurement(row, figures, QStringLiteral("none lost"), lossless);
        } else if (rate.perSecond == 100000) {
            report.measurement(row, figures, QStringLiteral("median kept/sent >= 0.95"),
                               SpreadOf(ofSent).median >= 0.95);
        } else if (rate.perSecond == 0) {
            report.measurement(row, figures, QStringLiteral("median kept/bare >= 0.8"),
                               SpreadOf(ofBare).median >= 0.8);
        } else {
            report.note(row, figures);
        }
    }
    // No collapse: offered more than at 100,000/s, it keeps at least nine tenths of the most it
    // kept at a lower rate (a tenth for the noise of a shared computer).
    QStringList shown;
    bool collapsed = false;
    double most = 0;
    for (std::size_t i = 0; i < kPlainRates.size(); ++i) {
        if (kPlainRates[i].perSecond >= 100000 || kPlainRates[i].perSecond == 0) {
            if (most > 0 && keptPerSecond[i] < 0.9 * most)
                collapsed = true;
            shown << QStringLiteral("%1: %2/s")
                         .arg(QLatin1String(kPlainRates[i].name))
                         .arg(keptPerSecond[i], 0, 'f', 0);
        }
        most = std::max(most, keptPerSecond[i]);
    }
    report.measurement(name + QStringLiteral(", above the ceiling"),
                       QStringLiteral("median kept ") + shown.join(QStringLiteral(", ")),
                       QStringLiteral("each >= 0.9 x the most kept at a lower rate"), !collapsed);
    const QString errors = console.errorHead(3);
    if (!errors.isEmpty())
        report.note(name + QStringLiteral(", console standard error"), errors);
}

// Every rate, three rounds each, the rigs taking turns; "conditions" names what else ran.
void RunRates(const std::vector<std::unique_ptr<Rig>>& rigs, bool recordOnly, BenchReport& report,
              const QString& conditions) {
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
            const QString name =
                rigs[i]->name + QStringLiteral(", ") + QLatin1String(rate.name) + conditions;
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
}

// Quiet, and with background work at the lowest priority on every processor (as on a lab
// computer with updates, indexers and a browser).
struct Conditions {
    bool loaded;
    QString suffix;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("ingest"));

    // By default the console built beside this program; another build can be named to compare.
    // "--record-only" measures only the console with the record and MQTT on (to profile it);
    // "--sustain" feeds that console 10,000 messages/s for two minutes instead and prints its
    // processor time every 10 s (whether the cost stays flat as the logs and the record grow).
    // "--plain-only" measures only the console as installed fed by a plain sender.
    QStringList arguments = QCoreApplication::arguments();
    const bool sustain = arguments.removeAll(QStringLiteral("--sustain")) > 0;
    const bool plainOnly = arguments.removeAll(QStringLiteral("--plain-only")) > 0;
    const bool recordOnly = arguments.removeAll(QStringLiteral("--record-only")) > 0 || sustain;
    // "--quiet-only" and "--loaded-only" leave out the rounds with or without background work.
    const bool quietOnly = arguments.removeAll(QStringLiteral("--quiet-only")) > 0;
    const bool loadedOnly = arguments.removeAll(QStringLiteral("--loaded-only")) > 0;
    std::vector<Conditions> runs;
    if (!loadedOnly)
        runs.push_back({false, QString()});
    if (!quietOnly)
        runs.push_back({true, QStringLiteral(", with background work")});
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);
    if (plainOnly) {
        for (const Conditions& conditions : runs) {
            const std::optional<BackgroundWork> work =
                conditions.loaded ? std::make_optional<BackgroundWork>(BackgroundWork::processors())
                                  : std::nullopt;
            RunPlainConfiguration(binary, report, conditions.suffix);
        }
        return report.exitCode();
    }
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

    for (const Conditions& conditions : runs) {
        const std::optional<BackgroundWork> work =
            conditions.loaded ? std::make_optional<BackgroundWork>(BackgroundWork::processors())
                              : std::nullopt;
        RunRates(rigs, recordOnly, report, conditions.suffix);
    }
    for (const auto& rig : rigs)
        rig->reportAnswer(report);
    rigs.clear(); // the plain configuration has the computer to itself
    for (const Conditions& conditions : runs) {
        const std::optional<BackgroundWork> work =
            conditions.loaded ? std::make_optional<BackgroundWork>(BackgroundWork::processors())
                              : std::nullopt;
        RunPlainConfiguration(binary, report, conditions.suffix);
    }
    return report.exitCode();
}
