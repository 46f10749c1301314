// What the console costs when nothing happens, as it runs all day on a lab computer: the real
// console under a real X server (Xvfb, software rendering), first with no device at all, then
// with a device sending 10 status messages a second, each run beside the same console with its
// animations switched off ([Display] Animations=0). Then a busy lab: 200 distinct status messages
// a second with every feature on - the status page with one browser following its events and a
// scrape every 5 s, the lab board, MQTT to a local mosquitto, the record and a webhook - where a
// status message should cost microseconds.
#include "bench/BenchReport.h"
#include "bench/ConsoleProcess.h"
#include "bench/FreePorts.h"
#include "bench/LocalBroker.h"
#include "bench/PageClients.h"
#include "bench/StatusFeed.h"
#include "tests/support/XvfbServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>

namespace {

constexpr int kSeconds = 20;
constexpr int kBusyRate = 200;

void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Share of one core the console used over `seconds`, the device sending `rate` messages/s.
double Measure(ConsoleProcess& console, int rate, int seconds) {
    QUdpSocket device;
    device.bind(QHostAddress(QHostAddress::LocalHost), 0);
    const double before = console.cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    quint64 index = 0;
    if (rate > 0)
        device.writeDatagram(StatusFeed::PhaseParameters(), QHostAddress(QHostAddress::LocalHost),
                             console.devicePort());
    while (clock.elapsed() < seconds * 1000) {
        if (rate > 0 && index < quint64(clock.elapsed()) * quint64(rate) / 1000) {
            device.writeDatagram(StatusFeed::Message(index++),
                                 QHostAddress(QHostAddress::LocalHost), console.devicePort());
            continue;
        }
        Pump(5);
    }
    return 100.0 * (console.cpuSeconds() - before) / (double(clock.elapsed()) / 1000.0);
}

// Every feature on, 200 distinct status messages a second: share of a core and microseconds of
// processor time per message; -1 when the console did not start.
double MeasureBusyLab(const QString& binary, const QString& display, BenchReport& report,
                      double& perMessageUs) {
    LocalBroker broker;
    if (!broker.start()) {
        report.failure(QStringLiteral("busy lab"), QStringLiteral("mosquitto did not start"));
        return -1;
    }
    ConsoleProcess console(binary, QDir::tempPath());
    const quint16 webPort = FreeTcpPort();
    const quint16 webhookPort = FreeTcpPort(); // nobody listens: a status message calls nobody
    console.setExtraSettings(
        QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\nLabBoard=1\n[Notify]\n"
                       "Webhook=http://127.0.0.1:%2/hook\n")
            .arg(webPort)
            .arg(webhookPort)
            .toLatin1() +
        broker.consoleSettings());
    if (!console.start(display)) {
        report.failure(QStringLiteral("busy lab"), QStringLiteral("the console did not start"));
        return -1;
    }
    Pump(3000);
    const PageClients page(webPort, 1, std::chrono::milliseconds(5000));
    Measure(console, kBusyRate, 3); // the run under way, the record's preparation open
    const double share = Measure(console, kBusyRate, kSeconds);
    perMessageUs = share / 100.0 / kBusyRate * 1e6;
    if (!console.running())
        report.failure(QStringLiteral("busy lab"), console.errorHead(5));
    return share;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("idle"));
    // By default the console built beside this program; another build can be named to compare.
    // "--busy-only" measures only the busy lab (to profile it).
    QStringList arguments = QCoreApplication::arguments();
    const bool busyOnly = arguments.removeAll(QStringLiteral("--busy-only")) > 0;
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);
    XvfbServer x;
    if (!x.start(1920, 1080)) {
        report.failure(QStringLiteral("xvfb"), x.errorText());
        return report.exitCode();
    }
    const auto busyLab = [&] {
        double perMessageUs = 0;
        const double busy = MeasureBusyLab(binary, x.display(), report, perMessageUs);
        if (busy >= 0)
            report.measurement(
                QStringLiteral("200 distinct messages/s, every feature on"),
                QStringLiteral("%1 % of a core, %2 µs per message, %3 s under Xvfb 1920x1080 "
                               "(the page followed by one browser and scraped every 5 s, the lab "
                               "board, MQTT, the record, a webhook)")
                    .arg(busy, 0, 'f', 2)
                    .arg(perMessageUs, 0, 'f', 0)
                    .arg(kSeconds),
                QStringLiteral("<= 2 %"), busy <= 2.0);
    };
    if (busyOnly) {
        busyLab();
        return report.exitCode();
    }
    const QString parent = QDir::tempPath();
    struct Run {
        const char* name;
        const char* settings;
    } runs[] = {{"animations on", ""}, {"animations off", "[Display]\nAnimations=0\n"}};
    double figures[2][2] = {};
    for (int r = 0; r < 2; ++r) {
        ConsoleProcess console(binary, parent);
        if (!console.start(x.display(), QLatin1String(runs[r].settings))) {
            report.failure(QLatin1String(runs[r].name),
                           QStringLiteral("the console did not start"));
            return report.exitCode();
        }
        Pump(3000); // shown, start-up done, discovery under way
        figures[r][0] = Measure(console, 0, kSeconds);
        figures[r][1] = Measure(console, 10, kSeconds);
        if (!console.running())
            report.failure(QLatin1String(runs[r].name), console.errorHead(5));
    }
    const auto figure = [&](int load) {
        return QStringLiteral("%1 % of a core (animations off: %2 %), %3 s under Xvfb 1920x1080")
            .arg(figures[0][load], 0, 'f', 2)
            .arg(figures[1][load], 0, 'f', 2)
            .arg(kSeconds);
    };
    report.measurement(QStringLiteral("no device"), figure(0), QStringLiteral("<= 0.5 %"),
                       figures[0][0] <= 0.5);
    report.measurement(QStringLiteral("10 messages/s"), figure(1), QStringLiteral("<= 1 %"),
                       figures[0][1] <= 1.0);
    busyLab();
    return report.exitCode();
}
