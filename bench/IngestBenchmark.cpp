// How many device datagrams the running console takes in and records, beside a receiver that
// only reads, both fed the same stream over loopback at fixed rates and flat out.
#include "bench/BareReceiver.h"
#include "bench/BenchReport.h"
#include "bench/BenchWait.h"
#include "bench/ConsoleProcess.h"
#include "bench/LoopbackSender.h"
#include "bench/StatusFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// What the console's device port asks of the system, so both receivers queue alike.
constexpr int kConsoleReceiveBuffer = 64 * 1024;
constexpr auto kPhase = 4s;

struct Rate {
    int perSecond; // 0: flat out
    const char* name;
};

struct PhaseResult {
    quint64 sent;
    quint64 bare;
    quint64 recorded;
    double consoleCpu; // share of one core the console used while the phase ran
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
    const quint64 bareCount = bare.settle(200ms) - bareBefore;
    const quint64 recorded = console.settleRecorded(500ms, 20s) - recordedBefore;
    // The settle waits count as idle time; the console's busy seconds are over the whole span.
    const double cpu = (console.cpuSeconds() - cpuBefore) / (double(clock.elapsed()) / 1000.0);
    return {sent, bareCount, recorded, cpu};
}

QString Figures(const PhaseResult& r) {
    const auto ratio = [](quint64 part, quint64 whole) {
        return whole == 0 ? 0.0 : double(part) / double(whole);
    };
    return QStringLiteral("sent %1 / bare %2 / recorded %3, recorded/sent %4, recorded/bare %5, "
                          "console cpu %6%")
        .arg(r.sent)
        .arg(r.bare)
        .arg(r.recorded)
        .arg(ratio(r.recorded, r.sent), 0, 'f', 3)
        .arg(ratio(r.recorded, r.bare), 0, 'f', 3)
        .arg(r.consoleCpu * 100.0, 0, 'f', 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("ingest"));

    // By default the console built beside this program; another build can be named to compare.
    const QStringList arguments = QCoreApplication::arguments();
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);
    ConsoleProcess console(binary, QCoreApplication::applicationDirPath());
    BareReceiver bare(kConsoleReceiveBuffer);
    LoopbackSender sender({console.devicePort(), bare.port()});
    if (!console.start()) {
        report.failure(QStringLiteral("start"), QStringLiteral("the console did not start"));
        return report.exitCode();
    }
    // The device introduces its phases first, as it does after a start.
    const bool greeted = WaitFor(
        [&] {
            sender.send(StatusFeed::PhaseParameters(), console.devicePort());
            return console.recordedParameters() > 0;
        },
        20s);
    if (!greeted) {
        report.failure(QStringLiteral("start"),
                       QStringLiteral("the console recorded nothing: ") + console.errorHead(5));
        return report.exitCode();
    }

    quint64 next = 0;
    for (const Rate rate : {Rate{2000, "2000/s"}, Rate{10000, "10000/s"}, Rate{50000, "50000/s"},
                            Rate{0, "flat out"}}) {
        const PhaseResult r = RunPhase(sender, bare, console, next, rate.perSecond);
        const QString name = QLatin1String(rate.name);
        if (rate.perSecond == 10000)
            report.measurement(name, Figures(r), QStringLiteral("none lost over 4 s"),
                               r.recorded == r.sent);
        else if (rate.perSecond == 0)
            report.measurement(name, Figures(r), QStringLiteral("recorded >= bare / 4"),
                               r.recorded * 4 >= r.bare && r.bare > 0);
        else
            report.note(name, Figures(r));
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
        QStringLiteral("after the flood"),
        answered ? QStringLiteral("\"$MARK\" in Devices.json after %1 ms").arg(clock.elapsed())
                 : QStringLiteral("\"$MARK\" never reached Devices.json"),
        QStringLiteral("the port still answers"), answered && console.running());
    const QString errors = console.errorHead(3);
    if (!errors.isEmpty())
        report.note(QStringLiteral("console standard error"), errors);
    return report.exitCode();
}
