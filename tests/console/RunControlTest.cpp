// The operator's commands: start, pause, resume, stop, phases, the service commands, the phase
// parameters with phase 1b, the command list and the settings written back.
#include "app/OperatorCommands.h"
#include "console/dialogs/TFMsg.h"
#include "console/dialogs/TFPassword.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/dialogs/ModalAnswer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

using namespace std::chrono_literals;
using TestSupport::spinFor;
using TestSupport::waitUntil;

namespace {

// Each test starts the console with "-1b" and a known device that has already spoken, so commands
// go to the `device` peer and device.texts() lists everything it received, oldest first.
class RunControl : public ConsoleFixture {
protected:
    void SetUp() override {
        startWithKnownDevice({QStringLiteral("-1b")});
        deviceSpeaks();
    }

    DeviceController& state() { return session->state(); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    // Sets the controller's flags directly, without status messages, so a test can put the console
    // in any running, paused and phase combination before a click; the phase defaults to 1.
    void setRunState(bool running, bool paused, int phase = 1) {
        state().SetisRunning(running);
        state().SetisPaused(paused);
        state().SetPhaseN(phase);
    }
    // Commands that reached the device within `wait`.
    QStringList sent(std::chrono::milliseconds wait = 0ms) {
        // Spins the event loop for `wait`, then returns all the device has received so far, not
        // only what came during the wait.
        spinFor(wait);
        return device.texts();
    }
};

TEST_F(RunControl, FirstStartAsksANameSendsItAndRunsLater) {
    setRunState(false, false, 0);
    bool decodedDuringPrompt = false;
    // While the name dialog is modal, the handler sends a firmware version and waits until the
    // controller has decoded it: network input must keep being handled under the prompt.
    ModalAnswer answer([&](QDialog* dialog) {
        // Datagrams from the device keep flowing while a button's dialog is open.
        device.send(".FW-9", session->link().devicePort());
        decodedDuringPrompt =
            waitUntil([&] { return state().FWVersione() == QStringLiteral("FW-9"); });
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        QTest::keyClicks(edit, QStringLiteral("Lotto7"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button("btnSwitchON"), Qt::LeftButton);
    EXPECT_TRUE(answer.answered());
    EXPECT_TRUE(decodedDuringPrompt);
    // The name leaves first and alone; "RUN" is logged at the click but sent only after runDelay,
    // which the elapsed clock checks with 2 ms of slack.
    ASSERT_TRUE(device.waitForCount(1));
    EXPECT_EQ(device.texts(), QStringList{QStringLiteral("PREP=Lotto7")});
    EXPECT_EQ(logMessages().last(), QStringLiteral("RUN")) << "logged at once";
    EXPECT_FALSE(button("btnSwitchON")->isEnabled());
    EXPECT_EQ(state().NomePreparazione(), QStringLiteral("Lotto7"));
    EXPECT_FALSE(logText().contains(QStringLiteral("Nome preparazione"))) << "no setter line";
    ASSERT_TRUE(device.waitForCount(2));
    EXPECT_GE(clock.elapsed(), config.runDelay.count() - 2);
    EXPECT_EQ(device.texts().last(), QStringLiteral("RUN"));
    // Start stays disabled after "RUN" until a status line is decoded; feeding one through
    // SettxtUDP enables it again.
    EXPECT_FALSE(button("btnSwitchON")->isEnabled()) << "until the next decoded status";
    state().SettxtUDP(QStringLiteral("#R 1  25.0 110.0 00600 H1 0000"));
    EXPECT_TRUE(button("btnSwitchON")->isEnabled());
}

TEST_F(RunControl, StartVariants) {
    struct Case {
        const char* what;
        bool running, paused;
        const char* name;
        bool prompt; // a prompt appears and is cancelled with Escape
        QStringList expected;
    };
    // Idle with no name prompts; cancelling it with Escape still sends "RUN" but stores no name.
    // Paused sends "RUN" to resume, idle with a name sends it without asking, and running sends
    // "PAUSE".
    const Case cases[] = {
        {"cancelled prompt", false, false, "", true, {QStringLiteral("RUN")}},
        {"paused, no name", true, true, "", false, {QStringLiteral("RUN")}},
        {"idle with a name", false, false, "Lotto7", false, {QStringLiteral("RUN")}},
        {"running", true, false, "", false, {QStringLiteral("PAUSE")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases run one after another on the same console, so each compares only what the device
        // received after its own `before` count.
        const qsizetype before = device.texts().size();
        setRunState(c.running, c.paused);
        state().StoreNomePreparazione(QString::fromUtf8(c.name));
        std::unique_ptr<ModalAnswer> answer;
        if (c.prompt)
            answer = std::make_unique<ModalAnswer>([](QDialog* dialog) {
                QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword")),
                                Qt::Key_Escape);
            });
        // SwitchOn is called directly rather than through a click, so the case does not depend on
        // the button being enabled.
        window->commands().SwitchOn();
        if (answer) {
            EXPECT_TRUE(answer->answered());
        }
        // Waited for, however slow the machine; then a moment more for anything sent after.
        EXPECT_TRUE(device.waitForCount(before + c.expected.size()));
        // After the expected count is reached, a further runDelay plus 40 ms lets a delayed "RUN"
        // appear as an extra entry, which the comparison would catch.
        spinFor(config.runDelay + 40ms);
        EXPECT_EQ(device.texts().mid(before), c.expected);
        EXPECT_EQ(logMessages().last(), c.expected.first());
        EXPECT_EQ(state().NomePreparazione(), QString::fromUtf8(c.name)) << "not stored";
    }
}

TEST_F(RunControl, StopAsksOnlyWhileRunningAndPhase3AlwaysStops) {
    struct Case {
        const char* what;
        bool running;
        int phase;
        int answer; // 0: no dialog expected
        bool stops;
    };
    // An answer of 1 clicks btnOK, 2 clicks btnCancel. Only a running console asks; phase 3 stops
    // even after "No", and an idle console outside phase 3 neither asks nor sends.
    const Case cases[] = {
        {"running, No", true, 1, 2, false},           {"running, Si", true, 2, 1, true},
        {"idle in phase 3", false, 3, 0, true},       {"idle in phase 1", false, 1, 0, false},
        {"running in phase 3, No", true, 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = device.texts().size();
        setRunState(c.running, false, c.phase);
        state().StoreNomePreparazione(QStringLiteral("Lotto7"));
        QString question;
        std::unique_ptr<ModalAnswer> answer;
        if (c.answer != 0)
            answer = std::make_unique<ModalAnswer>([&](QDialog* dialog) {
                auto* msg = qobject_cast<TFMsg*>(dialog);
                question = msg->mmoMessage->toPlainText();
                QTest::mouseClick(c.answer == 1 ? msg->btnOK : msg->btnCancel, Qt::LeftButton);
            });
        QTest::mouseClick(button("btnSwitchOFF"), Qt::LeftButton);
        if (answer) {
            EXPECT_TRUE(answer->answered());
            EXPECT_EQ(question, QStringLiteral("Sei sicuro di voler terminare la procedura "
                                               "\"Lotto7\"?"));
        }
        // A stop is waited for up to 5 s; the absence of one is checked for 50 ms only, to keep
        // the loop short.
        EXPECT_EQ(device.waitForCount(before + 1, c.stops ? 5s : 50ms), c.stops);
        if (c.stops) {
            EXPECT_EQ(device.texts().last(), QStringLiteral("STOP"));
            EXPECT_EQ(logMessages().last(), QStringLiteral("STOP"));
            // A stop clears the stored name; without one "Lotto7" remains.
            EXPECT_TRUE(state().NomePreparazione().isEmpty());
        } else {
            EXPECT_EQ(state().NomePreparazione(), QStringLiteral("Lotto7"));
        }
    }
}

TEST_F(RunControl, AStopCancelsARunStillPending) {
    setRunState(false, false, 1);
    state().StoreNomePreparazione(QStringLiteral("Lotto7"));
    // The name is already stored, so no prompt opens and "RUN" is only scheduled.
    window->commands().SwitchOn(); // "RUN" due in runDelay
    EXPECT_TRUE(window->commands().runPending());
    setRunState(false, false, 3);
    window->commands().SwitchOff(); // phase 3: stops without asking
    // Three runDelays leave ample time for the scheduled "RUN" to have fired had the stop not
    // cancelled it.
    spinFor(config.runDelay * 3);
    EXPECT_EQ(device.texts(), QStringList{QStringLiteral("STOP")})
        << "the stop on a heating reactor must not be undone by the pending start";
}

TEST_F(RunControl, ServiceCommandsSendThenLog) {
    const struct {
        const char* button;
        const char* command;
        const char* line;
    } cases[] = {
        {"btnPhase1", "FASE=1", "Passa a fase 1"},
        {"btnPhase2", "FASE=2", "Passa a fase 2"},
        {"btnFanMAX", "FAN=1000", "Ventola al massimo"},
        {"btnFanOFF", "FAN=100", "Ventola al minimo"},
        {"btnClearErrors", "CLEARERROR", "Reset errori"},
        {"btnReboot", "REBOOT", "Reboot reattore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const qsizetype before = device.texts().size();
        // Clicked with click(), which works on hidden buttons; each case waits for exactly one new
        // command, then checks it and the last log line.
        button(c.button)->click(); // the maintenance buttons work while their panel is hidden
        ASSERT_TRUE(device.waitForCount(before + 1));
        EXPECT_EQ(device.texts().last(), QLatin1String(c.command));
        EXPECT_EQ(logMessages().last(), QLatin1String(c.line));
    }
    const qsizetype before = device.texts().size();
    // The two clicks both send FAN=1000, yet only one log line is added for the pair: with the
    // line from the loop above, the count is 2.
    button("btnFanMAX")->click();
    button("btnFanMAX")->click();
    ASSERT_TRUE(device.waitForCount(before + 2));
    EXPECT_EQ(logMessages().count(QStringLiteral("Ventola al massimo")), 2)
        << "one line for the first click of each pair (a repeat is dropped)";
}

TEST_F(RunControl, PhaseParametersGoOutAsASequence) {
    button("btnPhaseSettings")->click();
    EXPECT_TRUE(find<QWidget>("pnlPhaseParametersNEW")->isVisible());
    QElapsedTimer clock;
    clock.start();
    // With the panel's initial values, the set point 25 is sent and logged at once; the duration
    // follows after commandSpacing. D1=08400 is 8400 s, which is 02:20 in the log.
    button("btnDetailPH1OK")->click();
    EXPECT_EQ(logMessages().last(), QStringLiteral("Set point fase 1 impostato a 25 °C"))
        << "the set point goes at once";
    ASSERT_TRUE(device.waitForCount(2));
    EXPECT_GE(clock.elapsed(), config.commandSpacing.count() - 2);
    EXPECT_EQ(device.texts(), (QStringList{QStringLiteral("SPT1=25"), QStringLiteral("D1=08400")}));
    EXPECT_EQ(logMessages().mid(logMessages().size() - 2),
              (QStringList{QStringLiteral("Set point fase 1 impostato a 25 °C"),
                           QStringLiteral("Durata Fase 1 impostata a 02:20")}));

    // 146 and 1:30 give SPT2=146 then D2=05400, 5400 s in five digits.
    window->commands().EditPH2(146, QTime(1, 30, 0));
    ASSERT_TRUE(device.waitForCount(4));
    EXPECT_EQ(device.texts().mid(2),
              (QStringList{QStringLiteral("SPT2=146"), QStringLiteral("D2=05400")}));
    EXPECT_EQ(logMessages().last(), QStringLiteral("Durata Fase 2 impostata a 01:30"));

    // The 1b row's OK sends nothing; two spacings are waited so a late send would show.
    button("btnDetailPH1bOK")->click();
    spinFor(config.commandSpacing * 2);
    EXPECT_EQ(device.texts().size(), 4) << "the 1b row's button has no action";
    find<QPushButton>("btnDetailParametersNEWClose")->click();
    EXPECT_FALSE(find<QWidget>("pnlPhaseParametersNEW")->isVisible());
}

TEST_F(RunControl, Phase1bRunsOnceOnThePassageFromPhase1To2) {
    auto* enabler = find<QCheckBox>("chkPH1bEnabler");
    auto* veil = find<QWidget>("pnlPH1bEnabler");
    // The veil panel covers the 1b row while the enabler is off and hides once it is checked.
    EXPECT_TRUE(veil->isVisibleTo(veil->parentWidget()));
    enabler->setChecked(true);
    EXPECT_FALSE(veil->isVisibleTo(veil->parentWidget()));
    find<QSpinBox>("sbSPPH1b")->setValue(75);
    find<QTimeEdit>("teDTPH1b")->setTime(QTime(0, 30, 0));

    // A status in phase 1 then one in phase 2: with 1b enabled the passage keeps the controller in
    // phase 1, unchecks the enabler and sends the 1b values: SPT1=75, FASE=1 and D1=01800 (30
    // min).
    state().SettxtUDP(QStringLiteral("#R 1  25.0 110.0 00600 H1 0000"));
    state().SettxtUDP(QStringLiteral("#R 2  25.0 110.0 00600 H1 0000"));
    EXPECT_EQ(state().PhaseN(), 1);
    EXPECT_FALSE(enabler->isChecked());
    EXPECT_TRUE(veil->isVisibleTo(veil->parentWidget()));
    ASSERT_TRUE(device.waitForCount(3));
    EXPECT_EQ(device.texts(), (QStringList{QStringLiteral("SPT1=75"), QStringLiteral("FASE=1"),
                                           QStringLiteral("D1=01800")}));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Passa a fase 1b")));

    // The next passage from 1 to 2 is taken as it is, and no command follows.
    state().SettxtUDP(QStringLiteral("#R 1  26.0 110.0 00600 H1 0000"));
    state().SettxtUDP(QStringLiteral("#R 2  26.0 110.0 00600 H1 0000"));
    EXPECT_EQ(state().PhaseN(), 2) << "phase 1b is used once";
    spinFor(config.commandSpacing * 2);
    EXPECT_EQ(device.texts().size(), 3);
}

TEST_F(RunControl, CommandListSendsEachLineAPauseApart) {
    auto* list = find<QPlainTextEdit>("mmoCmdList");
    // Four lines: "WHO", an empty line, "P?" and two spaces. Empty lines are skipped and blank
    // ones sent unchanged, so three commands go out a spacing apart.
    list->setPlainText(QStringLiteral("WHO\n\nP?\n  "));
    QElapsedTimer clock;
    clock.start();
    button("btnExecute")->click();
    EXPECT_FALSE(button("btnExecute")->isEnabled());
    // Changing the editor mid-run changes nothing sent.
    list->setPlainText(QStringLiteral("REBOOT")); // the run has its own copy
    ASSERT_TRUE(waitUntil([&] { return button("btnExecute")->isEnabled(); }));
    // The button comes back only after about three spacings for the three lines, with 5 ms of
    // slack.
    EXPECT_GE(clock.elapsed(), 3 * config.commandSpacing.count() - 5);
    EXPECT_EQ(device.texts(),
              (QStringList{QStringLiteral("WHO"), QStringLiteral("P?"), QStringLiteral("  ")}))
        << "empty lines skipped, blank ones sent unchanged";

    list->clear();
    button("btnExecute")->click();
    // An empty list sends nothing and gives the button back within 20 ms.
    EXPECT_TRUE(waitUntil([&] { return button("btnExecute")->isEnabled(); }, 20ms));
}

TEST_F(RunControl, SettingsButtonRestsAndTheSettingsGoBackSpaced) {
    QElapsedTimer clock;
    clock.start();
    // The click sends "JSON" and disables the button for settingsButtonDelay, 2 ms of slack
    // allowed.
    button("btnSettings")->click();
    EXPECT_FALSE(button("btnSettings")->isEnabled());
    ASSERT_TRUE(device.waitForCount(1));
    EXPECT_EQ(device.texts().first(), QStringLiteral("JSON"));
    ASSERT_TRUE(waitUntil([&] { return button("btnSettings")->isEnabled(); }));
    EXPECT_GE(clock.elapsed(), config.settingsButtonDelay.count() - 2);

    // Written back in the given order, after the "JSON" already received, hence five texts in all.
    window->commands().WriteSettings({QStringLiteral("VOL=60"), QStringLiteral("STIRMAX=6000"),
                                      QStringLiteral("STIRMIN=300"), QStringLiteral("STIRINC=5")});
    ASSERT_TRUE(device.waitForCount(5));
    EXPECT_EQ(device.texts().mid(1),
              (QStringList{QStringLiteral("VOL=60"), QStringLiteral("STIRMAX=6000"),
                           QStringLiteral("STIRMIN=300"), QStringLiteral("STIRINC=5")}));
}

TEST_F(RunControl, ASettingsReplyOpensTheEditorAndConfirmingWritesThemBack) {
    ModalAnswer answer([](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnPhase1OK")),
                          Qt::LeftButton);
    });
    // The written values differ from the reply's (55 and 6040 go out as 60 and 6000), so
    // confirming does not echo the reply unchanged.
    state().SettxtUDP(
        QStringLiteral(R"({"SoundVolume":55,"StirMax":6040,"StirMin":300,"StirInc":5})"));
    ASSERT_TRUE(waitUntil([&] { return answer.answered(); }));
    ASSERT_TRUE(device.waitForCount(4));
    EXPECT_EQ(device.texts(),
              (QStringList{QStringLiteral("VOL=60"), QStringLiteral("STIRMAX=6000"),
                           QStringLiteral("STIRMIN=300"), QStringLiteral("STIRINC=5")}));
}

// The editor is opened after the reply's handling: while the operator edits, the device's status is
// still read, decoded and shown (an emergency stop among it), a further reply opens no second
// editor, and the port reads on after the editor closes, whatever came before the reply.
class SettingsEditorWhileTheDeviceTalks : public RunControl,
                                          public ::testing::WithParamInterface<int> {};

// The parameter is how many status datagrams are queued ahead of the reply; the values sit on both
// sides of 64, plus none and 200.
TEST_P(SettingsEditorWhileTheDeviceTalks, TheConsoleKeepsReadingTheDevice) {
    const quint16 port = session->link().devicePort();
    for (int i = 0; i < GetParam(); ++i)
        ASSERT_TRUE(device.send(
            QByteArray("#S 0  20.0 110.0 00600 H1 0000 ") + QByteArray::number(i), port));
    bool decodedWhileOpen = false;
    bool bannerWhileOpen = false;
    bool oneEditor = true;
    ModalAnswer answer([&](QDialog* dialog) {
        // The status ends in 4000, which must raise pnlERROR while the editor is still open.
        device.send("#R 1  42.5 110.0 00600 H1 4000", port);
        decodedWhileOpen = waitUntil([&] { return state().Temperature() > 42.0F; });
        bannerWhileOpen = waitUntil([&] { return find<QWidget>("pnlERROR")->isVisible(); });
        // A second reply while the editor is open must open no other editor and leave the stored
        // settings alone: SoundVolume stays 50.
        device.send(R"({"SoundVolume":90})", port);
        device.send("#R 1  43.5 110.0 00600 H1 0000", port);
        waitUntil([&] { return state().Temperature() > 43.0F; });
        spinFor(50ms);
        // After a 50 ms spin, the open editor must still be the active modal widget, so no second
        // one opened.
        oneEditor = QApplication::activeModalWidget() == dialog;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnPhase1Cancel")),
                          Qt::LeftButton);
    });
    ASSERT_TRUE(device.send(R"({"SoundVolume":50})", port));
    ASSERT_TRUE(waitUntil([&] { return answer.answered(); }));
    EXPECT_TRUE(decodedWhileOpen);
    EXPECT_TRUE(bannerWhileOpen);
    EXPECT_TRUE(oneEditor);
    EXPECT_EQ(session->state().LSettings().SoundVolume, 50)
        << "the reply that came while open was dropped";

    spinFor(50ms);
    // Once cancelled, no modal widget remains: none was queued behind the first.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no editor stacked behind";
    // A later status is still read after the editor closes, whatever was queued before the reply.
    ASSERT_TRUE(device.send("#S 0  61.0 110.0 00600 H1 0000", port));
    EXPECT_TRUE(waitUntil([&] { return state().Temperature() > 60.0F; }));
    EXPECT_TRUE(sent().isEmpty()) << "cancelled: nothing written back";
}

// Test names become After0, After63, After64, After65 and After200.
INSTANTIATE_TEST_SUITE_P(RunControl, SettingsEditorWhileTheDeviceTalks,
                         ::testing::Values(0, 63, 64, 65, 200),
                         [](const auto& info) { return "After" + std::to_string(info.param); });

// A stranger's settings reply opens nothing and does not become the device.
TEST_F(RunControl, AStrangersSettingsReplyOpensNoEditor) {
    TestSupport::UdpPeer stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(stranger.isBound());
    ASSERT_TRUE(stranger.send(R"({"SoundVolume":50})", session->link().devicePort()));
    ASSERT_TRUE(waitUntil([&] {
        return logMessages().contains(QStringLiteral("Impostazioni rifiutate da 127.0.0.2"));
    }));
    spinFor(50ms);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The console's last address stays the device's, and no settings text is stored.
    EXPECT_EQ(session->link().LastIP(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(state().JSONText().isEmpty());
}

} // namespace

namespace {

// A command that cannot leave is reported the same way whether a click sent it or a timed step
// did: through the session's one failure road, which the window shows.
TEST_F(ConsoleFixture, FailedCommandsFromClicksAndTimedStepsTakeOneRoad) {
    // Every send to port 0 fails, so each command reaches the session's failureReported signal.
    config.deviceCommandPort = 0; // nothing can be sent to port 0
    // Both delays are set to 20 ms to keep the timed steps short.
    config.runDelay = config.commandSpacing = 20ms;
    startWithKnownDevice({QStringLiteral("-1b")});
    deviceSpeaks();
    QStringList failures;
    QObject::connect(session.get(), &ConsoleSession::failureReported,
                     [&](const QString& message) { failures << message; });
    session->state().StoreNomePreparazione(QStringLiteral("Lotto"));

    // EditPH1 sends the set point inside the call, hence one failure at once; the duration's send
    // fails later, from its timer.
    window->commands().EditPH1(80, QTime(0, 10, 0)); // set point now, duration after a pause
    EXPECT_EQ(failures.size(), 1) << "the click's own send";
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; })) << "the timed step's send";

    // The name is stored, so no prompt opens; the delayed "RUN" makes the third failure.
    window->commands().SwitchOn(); // "RUN" leaves later, from a timed step
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 3; }));
    // Neither parameter line is logged, as both sends failed.
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Set point fase 1 impostato a 80 °C")));
    EXPECT_FALSE(logMessages().contains(QStringLiteral("Durata Fase 1 impostata a 00:10")));
}

} // namespace
