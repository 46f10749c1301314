// How many status messages per second the console's window takes in and shows, paints
// included, beside the decoder alone; and how many paints a burst of messages costs.
#include "app/ConsoleSession.h"
#include "bench/BenchReport.h"
#include "bench/StatusFeed.h"
#include "console/CalidraApplication.h"
#include "console/TFMain.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"
#include "core/ICommandSender.h"
#include "core/NullDeviceView.h"
#include "core/OperatorLog.h"
#include "style/DarkStyle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Messages fed between two event-loop turns in the main rate run and in the single-burst paint
// test, and the step of the core-only loop.
constexpr int kBurst = 1000;
constexpr int kListenerBatch = 64; // what the device port hands over per turn of the event loop
// Each rate loop keeps starting bursts until this span has passed; elapsed time is checked only
// between bursts, so a run can overrun by one burst and one turn.
constexpr qint64 kRateSpanMs = 3000;

// Discards every outgoing command, so a decoder can run with no device link at all.
class NoSender final : public ICommandSender {
public:
    void SetMSGUscita(const QString&) override {}
};

// The three painted widgets of the window, found as a maintainer finds them.
struct PaintedWidgets {
    CircularProgress* ring;
    CircularGauge* dial;
    TrendIndicator* trend;

    // findChild returns null when no child has that type and object name; main stops before
    // paints(), which dereferences all three.
    bool found() const { return ring && dial && trend; }
    // Cumulative paint counters in the fixed order ring, dial, trend, the order Minus and
    // PaintText also assume.
    std::array<int, 3> paints() const {
        return {ring->paintCount(), dial->paintCount(), trend->paintCount()};
    }
};

// Element-wise difference, which turns two snapshots of the cumulative counters into the paints
// made between them.
std::array<int, 3> Minus(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

QString PaintText(const std::array<int, 3>& p) {
    return QStringLiteral("ring %1, dial %2, trend %3").arg(p[0]).arg(p[1]).arg(p[2]);
}

// Busy-waits by handing the event loop at most 5 ms per call, so timers and value animations keep
// firing until the span is over.
void RunEventLoopFor(std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Messages `next`, `next` + 1, ... into the decoder, as the device link hands them over.
void Feed(DeviceController& decoder, quint64& next, int count) {
    // `next` is advanced by `count`, so each later call continues the message numbering instead of
    // restarting it.
    for (int i = 0; i < count; ++i)
        decoder.SettxtUDP(DecodeAscii(StatusFeed::Message(next++)));
}

struct RateResult {
    double perSecond;
    std::array<int, 3> mostPaintsPerBurst;
    double paintsPerBurst;   // the ring's, on average
    double feedUsPerMessage; // decoder, setters and widget updates, per message
    double turnMs;           // the event-loop turn after a burst: mostly its paints
};

// Bursts of `burst` messages, each followed by one turn of the event loop, which paints.
RateResult DisplayRate(DeviceController& decoder, const PaintedWidgets& widgets, quint64& next,
                       int burst) {
    RateResult result{0, {0, 0, 0}, 0, 0, 0};
    quint64 messages = 0;
    int bursts = 0;
    qint64 feedNs = 0;
    qint64 turnNs = 0;
    // Snapshot for the average: the ring's paints over the whole run divided by the number of
    // bursts.
    const std::array<int, 3> first = widgets.paints();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kRateSpanMs) {
        const std::array<int, 3> before = widgets.paints();
        // Feed time and event-loop time are taken apart: the burst alone is timed first, then the
        // single turn that follows it.
        const qint64 start = clock.nsecsElapsed();
        Feed(decoder, next, burst);
        const qint64 fed = clock.nsecsElapsed();
        // One turn handles the update requests the burst queued, so each widget's paints for the
        // burst land here.
        QCoreApplication::processEvents();
        feedNs += fed - start;
        turnNs += clock.nsecsElapsed() - fed;
        // This burst's own paints; each widget keeps the largest such count seen.
        const std::array<int, 3> cost = Minus(widgets.paints(), before);
        for (std::size_t w = 0; w < cost.size(); ++w)
            result.mostPaintsPerBurst[w] = std::max(result.mostPaintsPerBurst[w], cost[w]);
        messages += quint64(burst);
        ++bursts;
    }
    // The rate counts the whole span, turns included: for example 60 bursts of 1000 in 3.0 s give
    // 20000 messages per second.
    result.perSecond = double(messages) * 1e9 / double(clock.nsecsElapsed());
    // At least one burst always runs, since the clock starts below kRateSpanMs, so the division
    // never sees zero.
    result.paintsPerBurst = double(Minus(widgets.paints(), first)[0]) / bursts;
    result.feedUsPerMessage = double(feedNs) / 1e3 / double(messages);
    result.turnMs = double(turnNs) / 1e6 / bursts;
    return result;
}

// Where a paint's time goes: one widget drawn alone, without its children, into an image of
// its size; milliseconds per paint.
double RenderMs(QWidget* widget) {
    // Empty RenderFlags leave out both the background and the children, so only the widget's own
    // painting is timed.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int kRenders = 20;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRenders; ++i)
        widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return double(clock.nsecsElapsed()) / 1e6 / kRenders;
}

QString Breakdown(const RateResult& r) {
    return QStringLiteral("%1 us per message fed, %2 ms per event-loop turn")
        .arg(r.feedUsPerMessage, 0, 'f', 2)
        .arg(r.turnMs, 0, 'f', 2);
}

// The same decoder with a NullDeviceView and no window: the ceiling the window's rate is compared
// against.
double CoreOnlyRate(quint64& next) {
    NullDeviceView view;
    NoSender sender;
    OperatorLog log([] { return QDateTime(); }, nullptr);
    DeviceController decoder(view, log, sender, [] { return QString(); }, {});
    // Primed with the same phase-parameter message the window's decoder got before its run.
    decoder.SettxtUDP(QString::fromLatin1(StatusFeed::PhaseParameters()));
    quint64 messages = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kRateSpanMs) {
        Feed(decoder, next, kBurst);
        messages += kBurst;
    }
    return double(messages) * 1e9 / double(clock.nsecsElapsed());
}

// Port 0 lets the system pick a free port; every folder the session uses is made inside `dir`, so
// nothing is written outside it.
ConsoleConfig BenchConfig(const QTemporaryDir& dir) {
    ConsoleConfig config;
    config.devicePort = 0;
    config.debugPort = 0;
    config.companionInPort = 0;
    // Port 9 is the discard port, so outgoing copies and commands go nowhere.
    config.companionOutPort = 9; // discard: nobody listens
    config.httpPort = 0;
    config.httpAddress = QHostAddress(QHostAddress::LocalHost);
    config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
    config.broadcastPort = 9;
    config.deviceCommandPort = 9;
    config.exeDir = dir.filePath(QStringLiteral("exe"));
    config.documentsDir = dir.filePath(QStringLiteral("docs"));
    config.currentDir = dir.filePath(QStringLiteral("cwd"));
    config.configDir = dir.filePath(QStringLiteral("cfg"));
    config.startupDelay = 10ms;
    for (const char* sub : {"exe", "docs", "cwd", "cfg"})
        QDir(dir.path()).mkpath(QLatin1String(sub));
    return config;
}

} // namespace

int main(int argc, char** argv) {
    CalidraApplication app(argc, argv);
    ApplyDarkStyle(app);
    BenchReport report(QStringLiteral("display"));

    // Under the executable's folder and removed with `dir` when main returns.
    const QTemporaryDir dir(QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("calidra-display-XXXXXX")));
    // Redirects user-scope native settings into the temporary folder, so the window reads and
    // writes none of this computer's own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir.filePath(QStringLiteral("native")));
    const ConsoleConfig config = BenchConfig(dir);
    auto session = std::make_unique<ConsoleSession>(config, QStringList());
    auto window = std::make_unique<TFMain>(*session);
    window->resize(1920, 1080);
    window->show();
    // Found by type and object name; a renamed or retyped widget makes found() false.
    const PaintedWidgets widgets{
        window->findChild<CircularProgress*>(QStringLiteral("tmspPhase")),
        window->findChild<CircularGauge*>(QStringLiteral("tmsgTemperature")),
        window->findChild<TrendIndicator*>(QStringLiteral("tmstiTemperature"))};
    if (!widgets.found()) {
        report.failure(QStringLiteral("window"), QStringLiteral("painted widgets not found"));
        return report.exitCode();
    }
    // The session's state is the decoder the window shows, so feeding it drives the painted
    // widgets.
    DeviceController& decoder = session->state();
    decoder.SettxtUDP(QString::fromLatin1(StatusFeed::PhaseParameters()));
    RunEventLoopFor(1500ms); // start-up timer, first paints, the first glide

    quint64 next = 0;
    // All three runs share `next`, so each one starts where the previous left off.
    const RateResult bursts = DisplayRate(decoder, widgets, next, kBurst);
    const RateResult batches = DisplayRate(decoder, widgets, next, kListenerBatch);
    const double coreOnly = CoreOnlyRate(next);

    // Only the bursts of kBurst decide pass or fail: at least 20000 messages shown per second.
    report.measurement(
        QStringLiteral("rate, bursts of %1").arg(kBurst),
        QStringLiteral("%1 messages/s shown (core-only decode %2/s, window/core %3); at most "
                       "%4 paints per burst, %5 on average (ring)")
            .arg(bursts.perSecond, 0, 'f', 0)
            .arg(coreOnly, 0, 'f', 0)
            .arg(bursts.perSecond / coreOnly, 0, 'f', 3)
            .arg(PaintText(bursts.mostPaintsPerBurst))
            .arg(bursts.paintsPerBurst, 0, 'f', 2),
        QStringLiteral(">= 20000 messages/s"), bursts.perSecond >= 20000);
    report.note(QStringLiteral("rate, bursts of %1, time").arg(kBurst), Breakdown(bursts));
    report.note(
        QStringLiteral("rate, bursts of %1 (the device port's batch)").arg(kListenerBatch),
        QStringLiteral("%1 messages/s shown, window/core %2, %3 paints per burst (ring); %4")
            .arg(batches.perSecond, 0, 'f', 0)
            .arg(batches.perSecond / coreOnly, 0, 'f', 3)
            .arg(batches.paintsPerBurst, 0, 'f', 2)
            .arg(Breakdown(batches)));
    report.note(QStringLiteral("core-only decode"),
                QStringLiteral("%1 messages/s").arg(coreOnly, 0, 'f', 0));

    // One burst after a rest: its own paints, then the glides it started.
    RunEventLoopFor(1500ms);
    // Taken after 1.5 s of rest, so earlier glides have had time to end before the burst.
    const std::array<int, 3> rested = widgets.paints();
    Feed(decoder, next, kBurst);
    QCoreApplication::processEvents();
    const std::array<int, 3> burstPaints = Minus(widgets.paints(), rested);
    RunEventLoopFor(1500ms);
    // Paints after the burst's own turn: everything since the rest minus what that turn painted.
    const std::array<int, 3> glidePaints = Minus(Minus(widgets.paints(), rested), burstPaints);
    // Passes only when each widget painted at most 3 times in that turn; `painted` only adds a
    // remark to the text.
    const bool fewPaints =
        std::all_of(burstPaints.begin(), burstPaints.end(), [](int paints) { return paints <= 3; });
    const bool painted =
        std::all_of(burstPaints.begin(), burstPaints.end(), [](int paints) { return paints > 0; });
    report.measurement(
        QStringLiteral("one burst of %1").arg(kBurst),
        QStringLiteral("paints %1%2")
            .arg(PaintText(burstPaints))
            .arg(painted ? QString() : QStringLiteral(" (a widget did not paint in that turn)")),
        QStringLiteral("<= 3 paints per widget"), fewPaints);
    report.note(QStringLiteral("glide after that burst"),
                QStringLiteral("%1 more paints over 1.5 s, driven by the value animations")
                    .arg(PaintText(glidePaints)));

    report.note(QStringLiteral("one paint alone"),
                QStringLiteral("ring %1 ms (%2x%3), dial %4 ms (%5x%6), trend %7 ms (%8x%9)")
                    .arg(RenderMs(widgets.ring), 0, 'f', 2)
                    .arg(widgets.ring->width())
                    .arg(widgets.ring->height())
                    .arg(RenderMs(widgets.dial), 0, 'f', 2)
                    .arg(widgets.dial->width())
                    .arg(widgets.dial->height())
                    .arg(RenderMs(widgets.trend), 0, 'f', 2)
                    .arg(widgets.trend->width())
                    .arg(widgets.trend->height()));

    // The window holds a reference to the session, so it is destroyed first.
    window->close();
    window.reset();
    session.reset();
    return report.exitCode();
}
