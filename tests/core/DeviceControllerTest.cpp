// Device messages into device state: decoding, setter order and consequences.
#include "FakeDeviceView.h"
#include "core/OperatorLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A status message with every column in place.
QString Status(QChar run, QChar phase, const char* temperature = " 25.0",
               const char* setPoint = "110.0", const char* timeLeft = "00600",
               QChar heat = QLatin1Char('H'), QChar stir = QLatin1Char('1'),
               const char* alarm = "0000") {
    // Builds the 30-character layout: "#", run letter, space, phase, space, 5-character
    // temperature, space, 5-character set point, space, 5-digit time, space, heat and stir
    // letters, space, 4-character alarm. The last three .arg calls fill %6, %7 and %8.
    return QStringLiteral("#%1 %2 %3 %4 %5 %6%7 %8")
        .arg(run)
        .arg(phase)
        .arg(QLatin1String(temperature), QLatin1String(setPoint), QLatin1String(timeLeft))
        .arg(heat)
        .arg(stir)
        .arg(QLatin1String(alarm));
}

// The controller is built from references to view, log, sender and the registry callback's state,
// so these members are declared, and therefore constructed, before it. The registry callback
// throws when registryFails is set and otherwise records "name=ip".
class DeviceControllerTest : public ::testing::Test {
protected:
    DeviceControllerTest()
        : log([] { return QDateTime(QDate(2026, 12, 15), QTime(9, 5, 3)); }, &sink)
        , controller(
              view, log, sender, [] { return QStringLiteral("192.168.1.20"); },
              [this](const QString& name, const QString& ip) {
                  if (registryFails)
                      throw Failure(QStringLiteral("Impossibile scrivere Devices.json"));
                  recorded << name + QLatin1Char('=') + ip;
              }) {
        // The fake view calls back into the controller, so it receives the pointer only after the
        // controller exists.
        view.controller = &controller;
    }

    QStringList logged() const { return sink.messages(); }

    FakeDeviceView view;
    TestSupport::RecordingLogSink sink;
    OperatorLog log;
    TestSupport::RecordingCommandSender sender;
    QStringList recorded;
    bool registryFails = false;
    DeviceController controller;
};

TEST_F(DeviceControllerTest, StatusMessageLengthIsThirty) {
    // 1+1+1+1+1+5+1+5+1+5+1+1+1+1+4 = 30.
    EXPECT_EQ(Status(QLatin1Char('R'), QLatin1Char('1')).size(), 30);
}

struct RunStateCase {
    const char* text;
    bool running;
    bool paused;
};

TEST_F(DeviceControllerTest, RunStateLetter) {
    const RunStateCase cases[] = {
        {"#R 1  25.0 110.0 00600 H1 0000", true, false},
        {"#P 1  25.0 110.0 00600 H1 0000", true, true},
        {"#S 1  25.0 110.0 00600 H1 0000", false, false},
        {"#r 1  25.0 110.0 00600 H1 0000", false, false},
        {"#  1  25.0 110.0 00600 H1 0000", false, false},
        {"#", false, false},
    };
    for (const auto& c : cases) {
        // Each case starts from the opposite flags, so it passes only if decoding actually wrote
        // both. Only uppercase R and P mean running, and only P also means paused. Lowercase r, a
        // blank and a lone "#" clear both.
        controller.SetisRunning(!c.running);
        controller.SetisPaused(!c.paused);
        controller.SettxtUDP(QString::fromLatin1(c.text));
        EXPECT_EQ(controller.isRunning(), c.running) << c.text;
        EXPECT_EQ(controller.isPaused(), c.paused) << c.text;
    }
}

TEST_F(DeviceControllerTest, HeatingAndStirrerFlagsAreExact) {
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1')));
    // Only 'H' means power on and only '1' means stirring. 'h', '0' and a blank all read as off.
    EXPECT_TRUE(controller.PowerON());
    EXPECT_TRUE(controller.isStirring());
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), " 25.0", "110.0", "00600",
                                QLatin1Char('h'), QLatin1Char('0')));
    EXPECT_FALSE(controller.PowerON());
    EXPECT_FALSE(controller.isStirring());
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), " 25.0", "110.0", "00600",
                                QLatin1Char('H'), QLatin1Char(' ')));
    EXPECT_FALSE(controller.isStirring());
}

TEST_F(DeviceControllerTest, TemperatureReadings) {
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), "025.3"));
    // "025.3" parses as 25.3. "  nan" yields 0 and logs one line, and text that is not a number
    // yields 0 for both temperature and set point.
    EXPECT_FLOAT_EQ(controller.Temperature(), 25.3f);
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), "  nan"));
    EXPECT_EQ(controller.Temperature(), 0.0f);
    EXPECT_EQ(logged().count(QStringLiteral("Valore temperature non rilevato")), 1);
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), "abcde", "x.y.z"));
    EXPECT_EQ(controller.Temperature(), 0.0f);
    EXPECT_EQ(controller.CurrentSetPoint(), 0.0f);
}

TEST_F(DeviceControllerTest, AlarmCode) {
    // The alarm column is read as hex: "00C0" is 0xC0 = 192.
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), " 25.0", "110.0", "00600",
                                QLatin1Char('H'), QLatin1Char('1'), "00C0"));
    EXPECT_EQ(controller.CodErrore(), 192);
    EXPECT_TRUE(view.calls.contains(QStringLiteral("ShowAlarms(192)")));

    // "00G0" is not hex, so the previous code 192 stays and the error names the text with a '$' in
    // front.
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('2'), " 30.0", "110.0", "00500",
                                QLatin1Char('H'), QLatin1Char('1'), "00G0"));
    EXPECT_EQ(controller.CodErrore(), 192);
    EXPECT_EQ(controller.Errore(), QStringLiteral("'$00G0' is not a valid integer value"));
    EXPECT_EQ(logged().last(), QStringLiteral("ERRORE:'$00G0' is not a valid integer value"));
    // The rest of the message is applied all the same.
    EXPECT_EQ(controller.PhaseN(), 2);
    EXPECT_EQ(controller.TimeToEnd(), 500);
    EXPECT_EQ(view.trend.size(), 2);
}

TEST_F(DeviceControllerTest, ShortStatusAppliesAllButTheAlarmCode) {
    // left(26) keeps everything up to the space after the heat and stir letters and cuts the four
    // alarm characters, so the alarm text parsed is "$" alone. That gives the error below while
    // every other field is applied.
    const QString text = Status(QLatin1Char('P'), QLatin1Char('2'), " 40.5", " 90.0", "00120",
                                QLatin1Char('H'), QLatin1Char('1'))
                             .left(26);
    controller.SettxtUDP(text);
    EXPECT_TRUE(controller.isPaused());
    EXPECT_EQ(controller.PhaseN(), 2);
    EXPECT_FLOAT_EQ(controller.Temperature(), 40.5f);
    EXPECT_FLOAT_EQ(controller.CurrentSetPoint(), 90.0f);
    EXPECT_EQ(controller.TimeToEnd(), 120);
    EXPECT_TRUE(controller.PowerON());
    EXPECT_EQ(controller.Errore(), QStringLiteral("'$' is not a valid integer value"));
    EXPECT_EQ(view.trend.size(), 1);
}

TEST_F(DeviceControllerTest, LetterInPhaseColumnStopsTheMessage) {
    // The run letter is applied before the phase column fails. Temperature, time and power stay at
    // zero or off, one SetUDP_ERR line is logged, and no trend value is added.
    const QString text = Status(QLatin1Char('R'), QLatin1Char('x'));
    controller.SettxtUDP(text);
    EXPECT_TRUE(controller.isRunning());
    EXPECT_TRUE(controller.isStirring());
    EXPECT_EQ(controller.PhaseN(), 0);
    EXPECT_EQ(controller.Temperature(), 0.0f);
    EXPECT_EQ(controller.TimeToEnd(), 0);
    EXPECT_FALSE(controller.PowerON());
    EXPECT_EQ(logged(), QStringList{QStringLiteral(
                            "SetUDP_ERR:'x' is not a valid integer value for Integer type")});
    EXPECT_TRUE(view.trend.isEmpty());

    const qsizetype callsBefore = view.calls.size();
    // The text equals the stored txtUDP, so the view receives no call at all, even though the
    // first decode failed.
    controller.SettxtUDP(text); // a resend is a repeat: not decoded again
    EXPECT_EQ(view.calls.size(), callsBefore);
    EXPECT_EQ(controller.txtUDP(), text);
}

TEST_F(DeviceControllerTest, StatusSettersSeeEachOtherInOrder) {
    // The second message shows the order in which fields are applied. The run letter, already
    // paused, is applied before the status text refresh, while the phase is applied after it. The
    // dial caption is drawn before the new set point is stored.
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), " 25.0", "100.0"));
    controller.SettxtUDP(Status(QLatin1Char('P'), QLatin1Char('2'), " 26.0", "120.0"));

    // The status text is refreshed while the phase of the previous message still holds.
    ASSERT_EQ(view.statusPhaseSeen.size(), 2);
    EXPECT_EQ(view.statusPhaseSeen.at(1), 1);
    EXPECT_TRUE(view.statusPausedSeen.at(1));
    // The dial caption shows the set point of the previous message.
    ASSERT_EQ(view.dialCaptionSetPoints.size(), 2);
    EXPECT_FLOAT_EQ(view.dialCaptionSetPoints.at(1), 100.0f);
    EXPECT_FLOAT_EQ(controller.CurrentSetPoint(), 120.0f);
}

TEST_F(DeviceControllerTest, FailingProgressRefreshDropsTheRestOfTheMessage) {
    // The fake view throws when the time to end is refreshed. The time 600 was already stored, but
    // power, the alarm code and the trend value after it are skipped. The exception text is logged
    // with the SetUDP_ERR prefix.
    view.throwOnTimeToEnd = true;
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), " 25.0", "110.0", "00600",
                                QLatin1Char('H'), QLatin1Char('1'), "00C0"));
    EXPECT_EQ(controller.TimeToEnd(), 600); // stored before the refresh failed
    EXPECT_FALSE(controller.PowerON());
    EXPECT_EQ(controller.CodErrore(), 0);
    EXPECT_EQ(logged(), QStringList{QStringLiteral("SetUDP_ERR:progress failed")});
    EXPECT_TRUE(view.trend.isEmpty());
}

TEST_F(DeviceControllerTest, PhaseParameters) {
    // Durations are in seconds: 08400 is 2 h 20 min and 03600 is 1 h. The view is told in the
    // order duration 1, duration 2, set point 1, set point 2.
    controller.SettxtUDP(QStringLiteral("@08400 110.0 03600 062.5"));
    EXPECT_EQ(controller.Duration1(), QTime(2, 20, 0));
    EXPECT_EQ(controller.Duration2(), QTime(1, 0, 0));
    EXPECT_DOUBLE_EQ(controller.SetPoint1(), 110.0);
    EXPECT_DOUBLE_EQ(controller.SetPoint2(), 62.5);
    EXPECT_EQ(view.calls.mid(view.calls.size() - 4),
              (QStringList{
                  QStringLiteral("ShowPhaseDuration(1)"), QStringLiteral("ShowPhaseDuration(2)"),
                  QStringLiteral("ShowPhaseSetPoint(1)"), QStringLiteral("ShowPhaseSetPoint(2)")}));
}

TEST_F(DeviceControllerTest, PhaseParametersWithBadDurations) {
    // 90000 s is 25 h, past QTime's range, so nothing from this message is applied. In the next
    // message, 00060 stores one minute, then 99999 fails, so duration 2 and set point 1, which
    // come after it, stay 0.
    controller.SettxtUDP(QStringLiteral("@90000 110.0 03600 062.5"));
    EXPECT_EQ(controller.Duration1(), QTime(0, 0));
    EXPECT_EQ(controller.Duration2(), QTime(0, 0));
    EXPECT_EQ(controller.SetPoint1(), 0.0);
    EXPECT_EQ(logged(), QStringList{QStringLiteral("SetUDP_ERR:Invalid argument to time encode")});
    EXPECT_TRUE(view.trend.isEmpty());

    controller.SettxtUDP(QStringLiteral("@00060 110.0 99999 062.5"));
    EXPECT_EQ(controller.Duration1(), QTime(0, 1, 0));
    EXPECT_EQ(controller.Duration2(), QTime(0, 0));
    EXPECT_EQ(controller.SetPoint1(), 0.0);
}

TEST_F(DeviceControllerTest, RepeatsAreDecodedOnceUntilAnotherMessage) {
    // Only the last text counts as a repeat. A, A adds one trend value; "$R1" and then A again
    // each decode, giving 3.
    const QString status = Status(QLatin1Char('R'), QLatin1Char('1'));
    controller.SettxtUDP(status);
    controller.SettxtUDP(status);
    EXPECT_EQ(view.trend.size(), 1);
    controller.SettxtUDP(QStringLiteral("$R1"));
    controller.SettxtUDP(status);
    EXPECT_EQ(view.trend.size(), 3);
}

struct KindCase {
    const char* text;
    const char* nomeDevice;
    const char* preparazione;
    const char* firmware;
};

TEST_F(DeviceControllerTest, TextMessageKinds) {
    // '$' sets the device name, "PREP=" sets the preparation (which may be empty), and a leading
    // '.' sets the firmware. "P?" sets none of them. Values carry over between cases, which is why
    // the name stays "PRova".
    const KindCase cases[] = {
        {"$PRova", "PRova", "", ""}, {"PREP=Pasta al forno", "PRova", "Pasta al forno", ""},
        {"PREP=", "PRova", "", ""},  {".1.4.2", "PRova", "", "1.4.2"},
        {".", "PRova", "", ""},      {"P?", "PRova", "", ""},
    };
    for (const auto& c : cases) {
        controller.SettxtUDP(QString::fromLatin1(c.text));
        EXPECT_EQ(controller.NomeDevice(), QLatin1String(c.nomeDevice)) << c.text;
        EXPECT_EQ(controller.NomePreparazione(), QLatin1String(c.preparazione)) << c.text;
        EXPECT_EQ(controller.FWVersione(), QLatin1String(c.firmware)) << c.text;
    }
    // Every decoded text adds one trend value, whatever its kind.
    EXPECT_EQ(view.trend.size(), 6);

    // A text starting with '{' is kept as JSON and opens the settings editor.
    controller.SettxtUDP(QStringLiteral("{\"SoundVolume\":3}"));
    EXPECT_EQ(controller.JSONText(), QStringLiteral("{\"SoundVolume\":3}"));
    EXPECT_EQ(view.calls.last(), QStringLiteral("OpenSettingsEditor"));
}

// A preparation name the device reports is bounded like a device name: printable characters
// only, at most 64 of them, so nothing the console publishes (record, page, boards, mails) grows
// with what one datagram held.
TEST_F(DeviceControllerTest, ReportedPreparationNamesAreBounded) {
    const QString bad(1, QChar(0xFFFD)); // what a byte that is not ASCII reads as
    // Control characters (CR, LF, NUL, ESC) and the U+202E direction override are removed. Names
    // are cut to 64 characters. Each 🔥 is two UTF-16 units, so the limit counts characters rather
    // than QChar units. Six of the seven cases change the name, and each change is counted once.
    const struct {
        QString reported;
        QString kept;
    } cases[] = {
        {QStringLiteral("Lotto 7"), QStringLiteral("Lotto 7")},
        {QStringLiteral("Lotto\r\nRcvd=#R\x00\x1b[2J 8"), QStringLiteral("LottoRcvd=#R[2J 8")},
        {QStringLiteral("\u202eottoL"), QStringLiteral("ottoL")},
        {bad.repeated(8000), bad.repeated(DeviceController::kMaxPreparationName)},
        {QString(65, QLatin1Char('x')), QString(64, QLatin1Char('x'))},
        {QStringLiteral("🔥").repeated(70), QStringLiteral("🔥").repeated(64)},
        {QStringLiteral("\x01\x02"), QString()},
    };
    for (const auto& c : cases) {
        controller.SettxtUDP(QStringLiteral("PREP=") + c.reported);
        EXPECT_EQ(controller.NomePreparazione(), c.kept) << c.reported.left(80).toStdString();
    }
    EXPECT_EQ(controller.cutPreparationNames(), 6u);
}

TEST_F(DeviceControllerTest, TrendFailureIsReported) {
    // A failure while adding the trend value is logged with the Parse_ERR prefix rather than
    // SetUDP_ERR.
    view.throwOnTrend = true;
    controller.SettxtUDP(QStringLiteral("P?"));
    EXPECT_EQ(logged(), QStringList{QStringLiteral("Parse_ERR:trend failed")});
}

TEST_F(DeviceControllerTest, DeviceNameIsLoggedAndRecorded) {
    controller.SetNomeDevice(QStringLiteral("R1"));
    // The same name twice logs once but writes the registry both times.
    controller.SetNomeDevice(QStringLiteral("R1"));
    EXPECT_EQ(logged(), QStringList{QStringLiteral("Connesso a R1 192.168.1.20")});
    EXPECT_EQ(recorded,
              (QStringList{QStringLiteral("R1=192.168.1.20"), QStringLiteral("R1=192.168.1.20")}));
}

// Any host may announce a name: one the registry would refuse (too long, not printable) is not
// taken, logged or recorded, only counted.
TEST_F(DeviceControllerTest, ARefusedDeviceNameIsNotTaken) {
    controller.SetNomeDevice(QStringLiteral("R1"));
    // A 65-character name, one with CR LF, and one with ESC are each refused, leaving the earlier
    // name and adding only to the count.
    for (const QString& name :
         {QString(65, QLatin1Char('x')), QStringLiteral("R1\r\nR2"), QStringLiteral("R\x1b[2J")})
        controller.SettxtUDP(QLatin1Char('$') + name);
    EXPECT_EQ(controller.NomeDevice(), QStringLiteral("R1"));
    EXPECT_EQ(logged(), QStringList{QStringLiteral("Connesso a R1 192.168.1.20")});
    EXPECT_EQ(recorded, QStringList{QStringLiteral("R1=192.168.1.20")});
    EXPECT_EQ(controller.refusedNames(), 3u);
}

TEST_F(DeviceControllerTest, RegistryWriteFailureEndsTheMessage) {
    // The name is stored before the registry write throws. The error is logged with SetUDP_ERR,
    // and the trend value is not added.
    registryFails = true;
    controller.SettxtUDP(QStringLiteral("$R1"));
    EXPECT_EQ(controller.NomeDevice(), QStringLiteral("R1"));
    EXPECT_EQ(logged().last(), QStringLiteral("SetUDP_ERR:Impossibile scrivere Devices.json"));
    EXPECT_TRUE(view.trend.isEmpty());
}

TEST_F(DeviceControllerTest, PreparationNameLogLines) {
    controller.SetNomePreparazione(QStringLiteral("Brodo"));
    // A repeated name logs nothing, an empty name logs its own line, and StoreNomePreparazione
    // sets the name without logging.
    controller.SetNomePreparazione(QStringLiteral("Brodo"));
    controller.SetNomePreparazione(QString());
    controller.StoreNomePreparazione(QStringLiteral("Silenzio"));
    EXPECT_EQ(controller.NomePreparazione(), QStringLiteral("Silenzio"));
    EXPECT_EQ(logged(), (QStringList{QStringLiteral("Nome preparazione \"Brodo\""),
                                     QStringLiteral("Preparazione senza nome")}));
}

TEST_F(DeviceControllerTest, EmptyFirmwareAndErrorAreStoredSilently) {
    controller.SetFWVersione(QStringLiteral("2.0"));
    // The empty firmware value is stored but produces no log line, and an empty error logs nothing
    // either.
    controller.SetFWVersione(QString());
    controller.SetErrore(QString());
    EXPECT_EQ(controller.FWVersione(), QString());
    EXPECT_EQ(logged(), QStringList{QStringLiteral("FW del reattore 2.0")});
}

TEST_F(DeviceControllerTest, PhaseOneToTwoWithPhase1bGoesBackToPhaseOne) {
    // With an enabled plan, a move from phase 1 to 2 makes the controller emit phase1bDue before
    // sending FASE=1. It stays at phase 1, disables the plan and clears the enabler, and still
    // applies the phase 2 colours.
    controller.SetPhase1b(Phase1bPlan{true, QTime(0, 30, 0), 75.5});
    QStringList due;
    QObject::connect(&controller, &DeviceController::phase1bDue,
                     [&](double setPoint, const TTime& duration) {
                         due << QStringLiteral("%1 %2").arg(setPoint).arg(
                             duration.toString(QStringLiteral("hh:mm:ss")));
                         EXPECT_TRUE(sender.texts().isEmpty()) << "reprogrammed before FASE=1";
                     });
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1')));
    view.calls.clear();
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('2')));

    EXPECT_EQ(controller.PhaseN(), 1);
    EXPECT_EQ(sender.texts(), QStringList{QStringLiteral("FASE=1")});
    EXPECT_TRUE(logged().contains(QStringLiteral("Passa a fase 1b")));
    EXPECT_FALSE(controller.Phase1b().enabled) << "used once";
    EXPECT_TRUE(view.calls.contains(QStringLiteral("ClearPhase1bEnabler")));
    EXPECT_EQ(due, QStringList{QStringLiteral("75.5 00:30:00")});
    EXPECT_TRUE(view.calls.contains(QStringLiteral("ApplyPhaseColors(2)")));

    // The box is clear now: the device's next report of phase 2 is taken as it is.
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('2'), " 26.0"));
    EXPECT_EQ(controller.PhaseN(), 2);
    EXPECT_EQ(sender.texts().size(), 1);
}

struct PhaseStep {
    int from;
    int to;
    bool phase1b;
};

TEST_F(DeviceControllerTest, OtherPhaseChangesAreStored) {
    // None of these is a 1 to 2 move with an enabled plan, so each is stored as reported. The plan
    // is cleared before each step's starting phase is set, so that setting it is always a plain
    // store.
    const PhaseStep steps[] = {{2, 1, true}, {0, 2, true}, {1, 2, false}, {1, 3, true}};
    for (const auto& s : steps) {
        controller.SetPhase1b(Phase1bPlan{});
        controller.SetPhaseN(s.from);
        controller.SetPhase1b(Phase1bPlan{s.phase1b, QTime(0, 30, 0), 75.5});
        controller.SetPhaseN(s.to);
        EXPECT_EQ(controller.PhaseN(), s.to) << s.from << "->" << s.to;
    }
    EXPECT_TRUE(sender.texts().isEmpty());
}

TEST_F(DeviceControllerTest, FinishedProcedureKeepsStartButtonDisabled) {
    // A finished procedure ('S' with phase 3) leaves Start disabled, and a running report enables
    // it again.
    controller.SettxtUDP(Status(QLatin1Char('S'), QLatin1Char('3')));
    EXPECT_FALSE(view.startEnabled);
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1')));
    EXPECT_TRUE(view.startEnabled);
}

} // namespace

namespace {

// What the record and the lab network hear: one status sample per decoded message, one event per
// alarm bit that changes (with the temperature it came with), the emergency stop once until
// acknowledged, phase changes, the preparation's name.
TEST_F(DeviceControllerTest, TheProcessIsAnnouncedAsItHappens) {
    QStringList heard;
    QObject::connect(&controller, &DeviceController::happened, [&](const ProcessEventData& e) {
        // Each event kind becomes one line. A temperature of 25.0 prints as "25" because
        // arg(double) drops trailing zeros.
        if (const auto* status = std::get_if<Events::StatusDecoded>(&e)) {
            const StatusSample& s = status->sample;
            heard << QStringLiteral("status %1 %2 %3 %4 %5")
                         .arg(s.phase)
                         .arg(double(s.temperature))
                         .arg(s.alarmCode, 4, 16, QLatin1Char('0'))
                         .arg(s.temperatureRead ? QStringLiteral("read") : QStringLiteral("nan"))
                         .arg(s.raw.left(4));
        } else if (const auto* alarm = std::get_if<Events::AlarmChanged>(&e)) {
            heard << QStringLiteral("alarm %1 %2 at %3")
                         .arg(alarm->bit, 0, 16)
                         .arg(alarm->raised ? QStringLiteral("on") : QStringLiteral("off"))
                         .arg(double(alarm->temperature));
        } else if (std::get_if<Events::EmergencyShown>(&e)) {
            heard << QStringLiteral("emergency");
        } else if (std::get_if<Events::EmergencyAcknowledged>(&e)) {
            heard << QStringLiteral("acknowledged");
        } else if (const auto* phase = std::get_if<Events::PhaseChanged>(&e)) {
            heard << QStringLiteral("phase %1>%2").arg(phase->from).arg(phase->to);
        } else if (const auto* named = std::get_if<Events::PreparationNamed>(&e)) {
            heard << QStringLiteral("name ") + named->name;
        }
    });

    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1')));
    // Alarm 0x4004 raises bits 0x4 and 0x4000, each reported with the 26.0 temperature of its
    // message. The emergency is announced once, after those bit events and before the status
    // sample.
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('1'), " 26.0", "110.0", "00600",
                                QLatin1Char('H'), QLatin1Char('1'), "4004"));
    // The phase change comes before the status sample. Bit 0x4 clears, reported at 0 because "nan"
    // reads as 0, and the unchanged 0x4000 raises nothing new.
    controller.SettxtUDP(Status(QLatin1Char('R'), QLatin1Char('2'), "  nan", "110.0", "00600",
                                QLatin1Char('H'), QLatin1Char('1'), "4000"));
    controller.AcknowledgeEmergency();
    // Nothing is pending after the first acknowledgement, so only one line is heard.
    controller.AcknowledgeEmergency(); // nothing pending: said once
    controller.StoreNomePreparazione(QStringLiteral("Lotto 7"));
    // The unchanged name is announced only once.
    controller.StoreNomePreparazione(QStringLiteral("Lotto 7"));

    EXPECT_EQ(heard, (QStringList{
                         QStringLiteral("phase 0>1"),
                         QStringLiteral("status 1 25 0000 read #R 1"),
                         QStringLiteral("alarm 4 on at 26"),
                         QStringLiteral("alarm 4000 on at 26"),
                         QStringLiteral("emergency"),
                         QStringLiteral("status 1 26 4004 read #R 1"),
                         QStringLiteral("phase 1>2"),
                         QStringLiteral("alarm 4 off at 0"),
                         QStringLiteral("status 2 0 4000 nan #R 2"),
                         QStringLiteral("acknowledged"),
                         QStringLiteral("name Lotto 7"),
                     }));
}

} // namespace
