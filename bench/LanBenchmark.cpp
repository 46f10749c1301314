// What the lab network costs the console: its processor time while the device sends 2,000
// status messages a second, without the lab network, with the status page (32 page clients
// following the events and a Prometheus scrape a second), with MQTT publishing to a local
// mosquitto, and with both; and whether every message still reached the traffic log.
#include "bench/BenchReport.h"
#include "bench/BenchWait.h"
#include "bench/ConsoleProcess.h"
#include "bench/FreePorts.h"
#include "bench/LocalBroker.h"
#include "bench/LoopbackSender.h"
#include "bench/PageClients.h"
#include "bench/StatusFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Two thousand messages a second over the 6 s phase offers about 12,000 messages per variant.
constexpr int kRate = 2000;
constexpr auto kPhase = 6s;
constexpr int kPageClients = 32;

// web adds a [Web] section on a free port; mqtt adds the broker's settings. Each variant gets a
// fresh console built inside the loop.
struct Variant {
    const char* name;
    bool web;
    bool mqtt;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("lan"));
    const QStringList arguments = QCoreApplication::arguments();
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);

    LocalBroker broker;
    if (!broker.start()) {
        report.failure(QStringLiteral("broker"), QStringLiteral("mosquitto did not start"));
        return report.exitCode();
    }

    // A negative value means unset. The first variant that reaches measurement sets it, and every
    // later figure is read against it.
    double baseline = -1;
    // Numbering runs on across variants, warm-ups included, so no message number is reused.
    quint64 next = 0;
    for (const Variant variant :
         {Variant{"without the lab network", false, false},
          Variant{"status page, 32 clients, a scrape a second", true, false},
          Variant{"MQTT", false, true}, Variant{"both", true, true}}) {
        ConsoleProcess console(binary, QCoreApplication::applicationDirPath());
        // A port is taken even when web is off. It is used only when the [Web] section is written.
        const quint16 webPort = FreeTcpPort();
        QByteArray ini;
        if (variant.web)
            ini += QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\n").arg(webPort).toLatin1();
        if (variant.mqtt)
            ini += broker.consoleSettings();
        console.setExtraSettings(ini);
        LoopbackSender sender({console.devicePort()});
        const QString name = QLatin1String(variant.name);
        // The phase parameters are resent until the console has recorded them, for up to 20 s. A
        // console that fails is reported, and the loop moves on to the next variant.
        if (!console.start() || !WaitFor(
                                    [&] {
                                        sender.send(StatusFeed::PhaseParameters(),
                                                    console.devicePort());
                                        return console.recordedParameters() > 0;
                                    },
                                    20s)) {
            report.failure(name,
                           QStringLiteral("the console did not start: ") + console.errorHead(5));
            continue;
        }
        std::unique_ptr<PageClients> pages;
        if (variant.web) {
            // The page opens with the console's start-up steps, a moment after the greeting.
            WaitFor(
                [&] {
                    // A non-negative result is treated as an accepted connection and closed at
                    // once. The wait ends when the status page accepts connections or after 10 s.
                    const int probe = openRequest(webPort, "");
                    if (probe >= 0)
                        ::close(probe);
                    return probe >= 0;
                },
                10s);
            pages = std::make_unique<PageClients>(webPort, kPageClients, 1000ms);
        }
        // The warm-up traffic is let settle before the count is taken, so it does not land in the
        // measured phase.
        next += sender.run(next, kRate, 1s); // warm up
        console.settleRecorded(300ms, 10s);
        const quint64 before = console.recordedStatus();
        const double cpuBefore = console.cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const quint64 sent = sender.run(next, kRate, kPhase);
        next += sent;
        // The console is done once no new line appears in the traffic log for 500 ms, or after 20
        // s. Subtracting before leaves this phase's count.
        const quint64 recorded = console.settleRecorded(500ms, 20s) - before;
        // The span includes the settle wait. For example, 0.78 processor seconds over 6.5 s gives
        // 12.0%.
        const double cpu = (console.cpuSeconds() - cpuBefore) / (double(clock.elapsed()) / 1000.0);
        if (baseline < 0)
            baseline = cpu;
        // The difference from the baseline is shown in percentage points. For example, 14.5%
        // beside 12.0% shows 2.5, and the first variant shows 0.0.
        QString figures =
            QStringLiteral("console cpu %1% (%2 points beside none), recorded %3 of %4")
                .arg(cpu * 100.0, 0, 'f', 1)
                .arg((cpu - baseline) * 100.0, 0, 'f', 1)
                .arg(recorded)
                .arg(sent);
        if (pages)
            figures += QStringLiteral(", page clients read %1 KiB, %2 scrapes")
                           .arg(pages->bytes() / 1024)
                           .arg(pages->scrapes());
        // A variant passes only if the traffic log gained exactly as many messages as were sent.
        report.measurement(name, figures, QStringLiteral("none lost"), recorded == sent);
    }
    return report.exitCode();
}
