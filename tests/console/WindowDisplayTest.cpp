// What the device's state looks like on the window: status text, phase colours, ring, dial,
// summary, trend, alarm tiles, emergency banner, connection tile and the operator log.
#include "console/panels/EmergencyBanner.h"
#include "console/panels/MaintenancePanel.h"
#include "console/panels/StatusBar.h"
#include "console/widgets/AlarmTile.h"
#include "console/widgets/CircularGauge.h"
#include "console/widgets/CircularProgress.h"
#include "console/widgets/TrendIndicator.h"
#include "core/Watchdog.h"
#include "tests/console/ConsoleFixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVariantAnimation>

using TestSupport::waitUntil;

namespace {

// The fixture reads its clock from m_now, so tests can step time past the once-a-second log limit.
// It starts with a known device and 1b enabled.
class WindowDisplay : public ConsoleFixture {
protected:
    void SetUp() override {
        // The clock is set before the start, since the session reads config while starting. The
        // lambda captures this, so later changes to m_now are seen.
        config.now = [this] { return m_now; };
        startWithKnownDevice({QStringLiteral("-1b")});
    }

    // The tests move this clock forward with addSecs(1) whenever a repeated alarm line has to be
    // logged again.
    QDateTime m_now = QDateTime(QDate(2026, 12, 15), QTime(9, 0, 0));

    DeviceController& state() { return session->state(); }
    QString statusText() { return find<QLabel>("lblStatus")->text(); }
    CircularProgress* ring() { return find<CircularProgress>("tmspPhase"); }
    CircularGauge* dial() { return find<CircularGauge>("tmsgTemperature"); }
    TrendIndicator* trend() { return find<TrendIndicator>("tmstiTemperature"); }
    AlarmTile* tile(const char* name) { return find<AlarmTile>(name); }
    StatusBar* pnlStatus() { return find<StatusBar>("pnlStatus"); }
    // A click toggles the box, so it is clicked only when its checked property differs from the
    // wanted state.
    void setPhase1b(bool on) {
        auto* box = find<QWidget>("chkPH1bEnabler");
        if (box->property("checked").toBool() != on)
            QTest::mouseClick(box, Qt::LeftButton);
    }
    // A decoded status message with the given run letter, phase, alarm code and temperature.
    void status(char run, char phase, const char* alarm = "0000", double temperature = 25.0) {
        // The arguments fill %1 to %4 in order: run letter, phase, temperature, alarm code. The
        // temperature has width 5, one decimal and a '0' fill, so 26.5 becomes "026.5".
        state().SettxtUDP(QStringLiteral("#%1 %2 %3 110.0 00600 H1 %4")
                              .arg(QLatin1Char(run))
                              .arg(QLatin1Char(phase))
                              .arg(temperature, 5, 'f', 1, QLatin1Char('0'))
                              .arg(QLatin1String(alarm)));
    }
};

// All cases run in order on one window, so each one sets all five inputs before checking. For
// example, running and paused in phase 2 with 1b on reads "IN PAUSA FASE 2b", and the pause image
// is expected only in the running, unpaused cases.
TEST_F(WindowDisplay, StatusTextAndRunImageFollowTheRunState) {
    struct Case {
        bool running, paused;
        int phase;
        bool phase1b;
        const char* name;
        const char* text;
        QRgb border;
        bool pauseImage;
    };
    const Case cases[] = {
        {false, false, 3, false, "Test", "FINE\r\n\"Test\"", 0xFF000000, false},
        {false, true, 0, false, "", "PRONTO", 0xFF000000, false},
        {true, true, 2, false, "", "IN PAUSA FASE 2", 0xFFFFFF00, false},
        {true, true, 2, true, "", "IN PAUSA FASE 2b", 0xFFFFFF00, false},
        {true, false, 0, false, "", "IN ESECUZIONE", 0xFFB0E0E6, true},
        {true, false, 1, true, "", "IN ESECUZIONE\r\nFASE 1b", 0xFFB0E0E6, true},
        {true, false, 1, false, "Lotto7", "IN ESECUZIONE\r\nFASE 1\r\n\"Lotto7\"", 0xFFB0E0E6,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setPhase1b(c.phase1b);
        state().StoreNomePreparazione(QString::fromUtf8(c.name));
        state().SetPhaseN(c.phase);
        state().SetisRunning(c.running);
        state().SetisPaused(c.paused); // GUIStato
        EXPECT_EQ(statusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(ring()->borderColor(), QColor::fromRgba(c.border));
        EXPECT_EQ(pnlStatus()->pauseImageShown(), c.pauseImage);
    }
}

// Phases 1 and 2 each have an accent, while phases 0 and 3 share one. The same accent goes to the
// ring, dial, trend and status bar, and the start button is disabled only in phase 3.
TEST_F(WindowDisplay, PhaseColoursAndTheStartButtonInPhase3) {
    const struct {
        char phase;
        QRgb accent;
    } cases[] = {{'1', 0xFF71AD9E}, {'2', 0xFF3C685A}, {'0', 0xFFA77464}, {'3', 0xFFA77464}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        status('R', c.phase);
        const QColor accent = QColor::fromRgba(c.accent);
        EXPECT_EQ(ring()->borderColor(), accent) << "a complete message ends in the accent";
        EXPECT_EQ(ring()->fillColor(), accent);
        EXPECT_EQ(dial()->borderColor(), accent);
        EXPECT_EQ(dial()->setPointColor(), accent);
        EXPECT_EQ(trend()->barColor(), accent);
        EXPECT_EQ(pnlStatus()->accent(), accent);
        EXPECT_EQ(find<QWidget>("btnSwitchON")->isEnabled(), c.phase != '3');
    }
    // The last message in the loop was phase 3, which has no duration, so the ring is left at 0.
    EXPECT_EQ(ring()->value(), 0) << "no duration for phase 3";
}

// Duration1 2:20:00 is 8400 s. With 4200 s left, 100 - 100 * 4200 / 8400 = 50. With 9000 s left,
// 100 - 107.14 gives about -7.14, which is kept.
TEST_F(WindowDisplay, RingShowsTheTimeLeftUnclamped) {
    state().SetDuration1(QTime(2, 20, 0));
    state().SetPhaseN(1);
    state().SetTimeToEnd(4200);
    EXPECT_EQ(ring()->caption(), QStringLiteral("Tempo restante 01:10:00"));
    EXPECT_DOUBLE_EQ(ring()->value(), 50);
    state().SetTimeToEnd(9000);
    EXPECT_LT(ring()->value(), 0) << "passed on unclamped";

    // With a zero duration the division fails. One tmspPhase line is logged, the ring keeps its
    // earlier negative value, and the caption still shows the 100 s left as 00:01:40.
    state().SetDuration1(QTime(0, 0, 0));
    state().SetTimeToEnd(100);
    EXPECT_LT(ring()->value(), 0) << "the value is kept";
    EXPECT_EQ(logMessages().filter(QStringLiteral("tmspPhase ")).size(), 1);
    EXPECT_EQ(ring()->caption(), QStringLiteral("Tempo restante 00:01:40"));

    // In phase 0 the caption reads zero and the ring 0, whatever time is left.
    state().SetPhaseN(0);
    state().SetTimeToEnd(100);
    EXPECT_EQ(ring()->caption(), QStringLiteral("Tempo restante 00:00:00"));
    EXPECT_EQ(ring()->value(), 0);
}

// The ring's share of the phase done is 100 - 100 * left / duration: with a duration of 0 that
// is a division by zero, unless nothing is left either: 0/0 is no number at all.
TEST_F(WindowDisplay, RingWithAZeroDurationLogsWhichOperationFailed) {
    // The cases alternate between the two failure lines because the log drops a line equal to the
    // one before it. This way each case's line differs from the last and is written. The 10 s case
    // divides normally: 100 - 0 = 100.
    const struct {
        QTime duration;
        qint32 left;
        const char* logged; // nullptr: nothing
    } cases[] = {
        {QTime(0, 0, 0), 0, "tmspPhase Invalid floating point operation"},
        {QTime(0, 0, 0), 100, "tmspPhase Floating point division by zero"},
        {QTime(0, 0, 0), 0, "tmspPhase Invalid floating point operation"},
        {QTime(0, 0, 0), 86399, "tmspPhase Floating point division by zero"},
        {QTime(0, 0, 10), 0, nullptr},
    };
    // Phase 1 makes Duration1 the duration the ring divides by.
    state().SetPhaseN(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // Counting before each case lets a case check for exactly one new line, whatever earlier
        // cases logged.
        const qsizetype before = logMessages().filter(QStringLiteral("tmspPhase ")).size();
        state().SetDuration1(c.duration);
        state().SetTimeToEnd(c.left);
        const QStringList lines = logMessages().filter(QStringLiteral("tmspPhase "));
        if (!c.logged) {
            EXPECT_EQ(lines.size(), before);
            EXPECT_EQ(ring()->value(), 100);
            continue;
        }
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.last(), QLatin1String(c.logged));
    }
}

// Until the device has told the phase's duration there is nothing to measure and nothing failed:
// the ring stays empty and the log says nothing. A time no caption can show is said, and the rest
// goes on.
// A console whose device has not sent its phase parameters yet.
class WindowBeforePhaseParameters : public WindowDisplay {
protected:
    // The fixture uses start() instead of startWithKnownDevice(), so these tests run before any
    // phase parameters have arrived.
    void SetUp() override {
        config.now = [this] { return m_now; };
        start({QStringLiteral("-1b")});
    }
};

TEST_F(WindowBeforePhaseParameters, TheRingIsEmptyAndSaysNothing) {
    state().SetPhaseN(1);
    state().SetTimeToEnd(300);
    EXPECT_EQ(ring()->value(), 0);
    EXPECT_EQ(ring()->caption(), QStringLiteral("Tempo restante 00:05:00"));
    EXPECT_TRUE(logMessages().filter(QStringLiteral("tmspPhase ")).isEmpty());

    // 90000 s is more than the 86399 s of a day, so the caption shows dashes and one SetUDP_ERR
    // line is logged. The ring goes on.
    state().SetTimeToEnd(90000); // not a time of day
    EXPECT_EQ(ring()->caption(), QStringLiteral("Tempo restante --:--:--"));
    EXPECT_EQ(
        logMessages().filter(QStringLiteral("SetUDP_ERR:Invalid argument to time encode")).size(),
        1);
}

// A set point of 109.5 reads "110 °C", while the summary's 108.5 below reads "108 °C". Each lands
// on its even neighbour. The inner colour of the needle follows power on and off.
TEST_F(WindowDisplay, DialSummaryAndTrend) {
    state().SetPhaseN(1);
    state().SetCurrentSetPoint(109.5f);
    state().SetTemperature(42.25f);
    EXPECT_EQ(dial()->caption(), QStringLiteral("Set point\r\n110 °C"));
    EXPECT_EQ(dial()->setPoint(), 109.5);
    EXPECT_EQ(ring()->centreText(), QStringLiteral("Fase 1"));
    state().SetPowerON(true);
    EXPECT_EQ(dial()->needleInnerColor(), QColor(0xFFBDBDBD));
    state().SetPowerON(false);
    EXPECT_EQ(dial()->needleInnerColor(), QColor(0xFF46495E));

    // In the '@' summary, durations come in seconds: 08400 is 02:20:00 and 05400 is 01:30:00. The
    // order is P1 duration, P1 set point, P2 duration, P2 set point.
    state().SettxtUDP(QStringLiteral("@08400 108.5 05400 146.0"));
    EXPECT_EQ(find<QLabel>("lblP1_SetPoint")->text(), QStringLiteral("108 °C"));
    EXPECT_EQ(find<QLabel>("lblP2_SetPoint")->text(), QStringLiteral("146 °C"));
    EXPECT_EQ(find<QLabel>("lblP1_Duration")->text(), QStringLiteral("02:20:00"));
    EXPECT_EQ(find<QLabel>("lblP2_Duration")->text(), QStringLiteral("01:30:00"));

    // The trend holds 241 values. The first two are fixed at 200 and 0, and the next 239 are the
    // newest temperatures. Of the 300 messages, from 20.0 to 49.9, it keeps the last 239: from
    // 26.1 to 49.9. 49.9 shows as "50".
    const QList<double> initial = trend()->values();
    for (int i = 0; i < 300; ++i)
        status('R', '1', "0000", 20.0 + i * 0.1);
    const QList<double> values = trend()->values();
    ASSERT_EQ(values.size(), 241);
    EXPECT_EQ(values.at(0), 200);
    EXPECT_EQ(values.at(1), 0);
    // Message i of the 300 carries 20.0 + i * 0.1, so slot 2 + i holds message 61 + i.
    for (int i = 0; i < 239; ++i)
        EXPECT_NEAR(values.at(2 + i), 20.0 + (300 - 239 + i) * 0.1, 1e-3) << i;
    EXPECT_EQ(initial.size(), 241);
    EXPECT_EQ(trend()->valueText(), QStringLiteral("50"));
}

// A tile is alarmed when it is enabled, animating and has no glow. It is at rest when it is
// disabled, still, glowing and has the rest border.
TEST_F(WindowDisplay, AlarmTilesBannerAndTheirLogLines) {
    const auto alarmed = [&](const char* name) {
        AlarmTile* t = tile(name);
        return t->isEnabled() && t->animationRunning() && !t->glowEnabled();
    };
    const auto atRest = [&](const char* name) {
        AlarmTile* t = tile(name);
        return !t->isEnabled() && !t->animationRunning() && t->glowEnabled() &&
               t->borderColor() == AlarmTile::restBorderColor();
    };
    auto* banner = find<EmergencyBanner>("pnlERROR");

    // The same code sent twice, with only the temperature changed, gives its log line once.
    status('R', '1', "0004");
    status('R', '1', "0004", 26.0);
    EXPECT_TRUE(alarmed("rctERR_REATTORE_HIGH_TEMP"));
    EXPECT_EQ(logMessages().count(QStringLiteral("Temperatura reattore troppo alta")), 1);

    // Clearing the memo limits logMessages() to the lines that follow. The clock moves so the next
    // bits may be logged.
    window->findChild<QPlainTextEdit*>(QStringLiteral("mmoLog"))->clear();
    m_now = m_now.addSecs(1);
    status('R', '1', "8044");
    status('R', '1', "8044", 26.5); // within the second: a bit's line at most once a second
    m_now = m_now.addSecs(1);
    status('R', '1', "8044", 27.0);
    const QStringList three{QStringLiteral("Temperatura reattore troppo alta"),
                            QStringLiteral("Valore temperature non rilevato"),
                            QStringLiteral("Rilevato problema nel riscaldatore")};
    // The first line repeats the one logged just before (0004): dropped; a second later the
    // three lines again, since each differs from the one before it.
    EXPECT_EQ(logMessages(), three.mid(1) + three);
    for (const char* name : {"rctERR_REATTORE_HIGH_TEMP", "rctERR_TEMP_NAN", "rctERR_HEATER_NO"})
        EXPECT_TRUE(alarmed(name)) << name;

    // Clearing the bits in two steps leaves every tile at rest. The NO_VASCOR tile is also hidden.
    status('R', '1', "0044");
    status('R', '1', "0000");
    for (const char* name :
         {"rctERR_REATTORE_HIGH_TEMP", "rctERR_TEMP_NAN", "rctERR_HEATER_NO", "rctERR_NO_VASCOR"})
        EXPECT_TRUE(atRest(name)) << name;
    EXPECT_FALSE(tile("rctERR_NO_VASCOR")->isVisible());

    // Bit 4000 shows the 120 px emergency banner at the bottom of the central widget and logs the
    // emergency line.
    m_now = m_now.addSecs(1);
    status('R', '1', "4000");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(logMessages().last(), QStringLiteral("ARRESTO DI EMERGENZA!!!"));
    EXPECT_EQ(banner->height(), 120);
    EXPECT_EQ(banner->geometry().bottom(), window->centralWidget()->height() - 1);
    status('R', '1', "0000");
    EXPECT_TRUE(banner->isVisible()) << "the banner waits for the operator";
    // deviceSpeaks() comes before the double click, so the CLEARERROR it sends can be awaited on
    // the device.
    deviceSpeaks();
    QTest::mouseDClick(banner->label(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    ASSERT_TRUE(device.waitForCount(1));
    EXPECT_EQ(device.texts().last(), QStringLiteral("CLEARERROR"));

    // A double click hides the banner whether it lands on the banner's label or on the banner
    // itself.
    status('R', '1', "4000");
    EXPECT_TRUE(banner->isVisible()) << "back with the next message that still has the bit";
    QTest::mouseDClick(banner, Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());

    // 0100 sets none of the three tiles' bits, so they stay at rest. FFFF alarms all three and
    // brings the banner back.
    status('R', '1', "0100");
    for (const char* name : {"rctERR_REATTORE_HIGH_TEMP", "rctERR_TEMP_NAN", "rctERR_HEATER_NO"})
        EXPECT_TRUE(atRest(name)) << name;
    status('R', '1', "FFFF");
    for (const char* name : {"rctERR_REATTORE_HIGH_TEMP", "rctERR_TEMP_NAN", "rctERR_HEATER_NO"})
        EXPECT_TRUE(alarmed(name)) << name;
    EXPECT_TRUE(banner->isVisible());
}

// The device repeats its alarm bits in every status message (about four a second while a
// procedure runs): the tile's colour cycle starts when the bit is set and runs on while it stays
// set, instead of going back to white with every message.
TEST_F(WindowDisplay, AlarmCycleRunsOnWhileTheBitStaysSet) {
    // starts counts only Stopped-to-Running changes, so a restart shows as a second start, while a
    // cycle that runs on leaves it at 1.
    AlarmTile* t = tile("rctERR_REATTORE_HIGH_TEMP");
    QVariantAnimation* cycle = t->animation();
    int starts = 0;
    QObject::connect(cycle, &QAbstractAnimation::stateChanged, cycle,
                     [&](QAbstractAnimation::State now, QAbstractAnimation::State before) {
                         if (now == QAbstractAnimation::Running &&
                             before == QAbstractAnimation::Stopped)
                             ++starts;
                     });
    status('R', '1', "0004");
    ASSERT_TRUE(t->animationActive());
    int lastTime = 0;
    for (int message = 1; message <= 5; ++message) {
        // Waiting until the animation has moved past the last reading lets a restart to 0 show as
        // a drop below lastTime.
        ASSERT_TRUE(waitUntil([&] { return cycle->currentTime() > lastTime; }));
        lastTime = cycle->currentTime();
        // Odd and even messages alternate between 0004 and 8044 and change the temperature, so
        // each one is a new message. The high-temperature bit stays set throughout.
        status('R', '1', message % 2 ? "0004" : "8044", 25.0 + message);
        EXPECT_GE(cycle->currentTime(), lastTime) << "message " << message;
    }
    EXPECT_EQ(starts, 1);

    // Clearing the bit stops the cycle and restores the rest border. Setting it again starts a new
    // cycle from time 0.
    status('R', '1', "0000");
    EXPECT_FALSE(t->animationActive());
    EXPECT_EQ(t->borderColor(), AlarmTile::restBorderColor());
    status('R', '1', "0004");
    EXPECT_EQ(starts, 2) << "set again: a new cycle";
    EXPECT_EQ(cycle->currentTime(), 0);
}

TEST_F(WindowDisplay, ConnectionTileFollowsTheSilentTicks) {
    // With the watchdog stopped, only the test's SetAlive calls count as ticks.
    session->watchdog()->stop();
    AlarmTile* t = tile("rctERR_NO_CONNECTION");
    LivenessMonitor& liveness = session->liveness();
    // After a live tick, the first two silent ticks leave the tile glowing and disabled. The third
    // removes the glow, and the fourth raises the alarm.
    liveness.SetAlive(true);
    for (int n = 1; n <= 2; ++n)
        liveness.SetAlive(false);
    EXPECT_TRUE(t->glowEnabled());
    EXPECT_FALSE(t->isEnabled());
    liveness.SetAlive(false); // 3: the glow goes, the tile stays dimmed and still
    EXPECT_FALSE(t->glowEnabled());
    EXPECT_FALSE(t->isEnabled());
    EXPECT_FALSE(t->animationRunning());
    liveness.SetAlive(false); // 4: alarm
    EXPECT_TRUE(t->isEnabled());
    EXPECT_TRUE(t->animationRunning());
    // One live tick returns the tile straight to rest, whatever the count.
    liveness.SetAlive(true);
    EXPECT_TRUE(t->glowEnabled());
    EXPECT_FALSE(t->isEnabled());
    EXPECT_FALSE(t->animationRunning());
    EXPECT_EQ(t->borderColor(), AlarmTile::restBorderColor());
}

TEST_F(WindowDisplay, TheLogFollowsUnlessTheOperatorScrolledUp) {
    auto* memo = find<QPlainTextEdit>("mmoLog");
    // 200 lines give the memo a scroll range, so following and staying can be told apart.
    for (int i = 0; i < 200; ++i)
        session->Logga(QStringLiteral("riga %1").arg(i));
    QScrollBar* bar = memo->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "follows the newest line";
    // Once the bar is moved off the bottom, new lines leave it there. Moving it back to the
    // maximum makes the memo follow again.
    bar->setValue(10);
    session->Logga(QStringLiteral("mentre leggo"));
    EXPECT_EQ(bar->value(), 10) << "stays where the operator reads";
    bar->setValue(bar->maximum());
    session->Logga(QStringLiteral("di nuovo in fondo"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A device without phase durations repeats the same failure line with every status message: the
// repeat is not written again, yet the caret still goes back to the end of the log wherever the
// operator put it, and the end of a long line is scrolled back into sight.
TEST_F(WindowDisplay, ARepeatedLinePutsTheCaretBackAtTheEnd) {
    auto* memo = find<QPlainTextEdit>("mmoLog");
    // Clearing the memo leaves only the lines logged here.
    memo->clear();
    // A line of 411 characters is wider than the memo, so its end is shown only after a sideways
    // scroll.
    const QString longLine = QStringLiteral("riga lunga ") + QString(400, QLatin1Char('x'));
    session->Logga(QStringLiteral("prima riga"));
    session->Logga(longLine);
    const auto caretAtEnd = [&] {
        const QTextCursor caret = memo->textCursor();
        return caret.atEnd() && !caret.hasSelection();
    };
    ASSERT_TRUE(caretAtEnd());
    QScrollBar* sideways = memo->horizontalScrollBar();
    const int endShown = sideways->value();
    ASSERT_GT(endShown, 0) << "the long line's end is out of sight at the start";

    // Each repeat of longLine is dropped from the log, yet the caret returns to the end and the
    // sideways scroll returns to endShown.
    session->Logga(longLine);
    EXPECT_TRUE(caretAtEnd());
    EXPECT_EQ(sideways->value(), endShown);

    QTextCursor selection = memo->textCursor();
    selection.movePosition(QTextCursor::Start);
    selection.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    memo->setTextCursor(selection); // the operator selects the first word
    session->Logga(longLine);
    EXPECT_TRUE(caretAtEnd()) << "put back after a selection";
    EXPECT_EQ(sideways->value(), endShown);

    // Even after the operator scrolls to the left, a repeat scrolls back to the line's end. Only
    // the first longLine was written.
    sideways->setValue(0); // the operator scrolls to the start of the lines
    session->Logga(longLine);
    EXPECT_EQ(sideways->value(), endShown) << "the caret is shown again";
    EXPECT_EQ(logMessages().filter(QStringLiteral("riga lunga")).size(), 1) << "written once";
}

// At both sizes the ring and dial stay 400 px wide, the status bar 75 px tall, and the main log
// takes the rest: at 1366 that is 966 px.
TEST_F(WindowDisplay, LayoutKeepsItsFixedColumnAndRow) {
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
        window->resize(size);
        // processEvents() lets the layout take the new size before the widths are read.
        QCoreApplication::processEvents();
        SCOPED_TRACE(size.width());
        EXPECT_EQ(ring()->width(), 400);
        EXPECT_EQ(dial()->width(), 400);
        EXPECT_EQ(find<QWidget>("pnlStatus")->height(), 75);
        EXPECT_LE(std::abs(ring()->height() - dial()->height()), 1);
        EXPECT_EQ(find<QWidget>("pnlMainLog")->width(), size.width() - 400);
        EXPECT_EQ(find<QWidget>("mmoLogQuorvel")->width(), 300);
        EXPECT_EQ(find<QWidget>("pnlAdvanced")->height(), trend()->height());
    }
}

} // namespace

namespace {

// [Display] Animations=0: nothing glides or cycles, and alarms still show in their colour.
TEST_F(ConsoleFixture, WithAnimationsOffNothingMovesButAlarmsStillShow) {
    // With animations off the durations are 0. Alarm 0040 still marks the heater tile, and its
    // border holds the animation's end colour without cycling. The needle also jumps straight to
    // the value set.
    config.animations = false;
    startWithKnownDevice();
    auto* ring = find<CircularProgress>("tmspPhase");
    auto* dial = find<CircularGauge>("tmsgTemperature");
    EXPECT_EQ(ring->animationDuration(), 0);
    EXPECT_EQ(dial->animationDuration(), 0);
    session->state().SettxtUDP(QStringLiteral("#R 1  25.0 110.0 00600 H1 0040"));
    AlarmTile* heater = find<AlarmTile>("rctERR_HEATER_NO");
    EXPECT_TRUE(heater->animationRunning()) << "the tile is alarmed";
    EXPECT_FALSE(heater->animationActive()) << "but its colour does not cycle";
    EXPECT_EQ(heater->borderColor(), heater->animation()->endValue().value<QColor>());
    dial->setValue(150);
    EXPECT_EQ(dial->displayedValue(), 150) << "the needle jumps";
}

// The traffic memo of a hidden maintenance panel lays out no text; the newest lines are there
// when it is shown.
TEST_F(ConsoleFixture, AHiddenTrafficMemoWaitsUntilShown) {
    start();
    // A bound of 5 keeps 6 lines. The 100 ms spin gives any queued flush time to run, yet the memo
    // stays empty while the panel is hidden.
    find<MaintenancePanel>("pnlAdvanced")->setTrafficLineBound(5);
    for (int i = 0; i < 40; ++i)
        session->trafficLog().UDPLog(QStringLiteral("Rcvd=#%1").arg(i));
    TestSupport::spinFor(std::chrono::milliseconds(100));
    auto* memo = find<QPlainTextEdit>("mmoUDPLog");
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    find<QWidget>("pnlAdvanced")->show();
    // When shown, the memo gets 6 blocks, the bound plus one, ending at the newest line.
    EXPECT_EQ(memo->document()->blockCount(), 6);
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("Rcvd=#39")));
}

} // namespace
