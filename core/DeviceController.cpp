/*
 * Turns the device's text messages into the controller's stored state and its side effects.
 * SettxtUDP drops an exact repeat, then ParseDeviceMessage picks a parser by the first character,
 * and status, phase-parameter, firmware, name, settings and preparation messages each end in
 * setters. Most setters store their field and refresh the view; some also log to the operator,
 * send a command or emit a happened event. Several setters read fields that others have just set,
 * the phase number above all, so the order of calls in ParseStatus matters.
 */
#include "core/DeviceController.h"

#include "core/DeviceMap.h"
#include "core/DeviceSettingsParser.h"
#include "core/Failure.h"
#include "core/ICommandSender.h"
#include "core/IDeviceView.h"
#include "core/LogCategories.h"
#include "core/OperatorLog.h"
#include "core/PhaseProgress.h"
#include "core/PrintableText.h"

namespace {

// A fixed-column field, 1-based: cut at the end of a shorter text, empty when it starts beyond.
QString Field(const QString& text, int column, int width) {
    // Column 4, width 1 of "#R 1" is "1"; column 25 of a 10-character text is empty.
    return text.mid(column - 1, width);
}

} // namespace

DeviceController::DeviceController(IDeviceView& view, OperatorLog& log, ICommandSender& sender,
                                   LastIPReader lastIP, DeviceRecorder addDevice, QObject* parent)
    : QObject(parent)
    , m_view(&view)
    , m_log(log)
    , m_sender(sender)
    , m_lastIP(std::move(lastIP))
    , m_addDevice(std::move(addDevice))
    , m_alarmLog(log) {}

// Times for the alarm log come from the operator log's clock, so both agree.
qint64 DeviceController::nowMs() const {
    return m_log.clock().msecsSinceEpoch();
}

// Only the immediately previous text is compared, and ClearTxtUDP lets the same text be decoded
// again. A parser's exception is logged here and goes no further.
void DeviceController::SettxtUDP(const QString& text) {
    if (text == FtxtUDP)
        return; // the device repeats its status several times a second
    FtxtUDP = text;
    try {
        ParseDeviceMessage(text);
    } catch (const std::exception& e) {
        m_log.Logga(QStringLiteral("SetUDP_ERR:") + FailureText(e));
    }
}

void DeviceController::ParseDeviceMessage(const QString& text) {
    if (text.isEmpty())
        return;

    // "PR" messages carry the name from the sixth character on; an unknown first character sets
    // nothing.
    const QChar first = text.at(0);
    if (first == QLatin1Char('#'))
        ParseStatus(text);
    else if (first == QLatin1Char('@'))
        ParsePhaseParameters(text);
    else if (first == QLatin1Char('.'))
        SetFWVersione(text.mid(1));
    else if (first == QLatin1Char('$'))
        SetNomeDevice(text.mid(1));
    else if (first == QLatin1Char('{'))
        SetJSONText(text);
    else if (text.startsWith(QLatin1String("PR")))
        SetNomePreparazione(ReportedPreparationName(text.mid(5)));

    // Every non-empty message, of any kind, adds the last stored temperature to the trend.
    try {
        m_view->AddTrendValue(FTemperature);
    } catch (const std::exception& e) {
        m_log.Logga(QStringLiteral("Parse_ERR:") + FailureText(e));
    }
}

void DeviceController::ParseStatus(const QString& text) {
    // Status layout, 1-based: run state at 2, phase at 4, temperature 6-10, set point 12-16, time
    // left 18-22, heater at 24, stirrer at 25, alarm code in hex at 27-30.
    const QString runState = Field(text, 2, 1);
    const QString stirrer = Field(text, 25, 1);
    const QString phase = Field(text, 4, 1);
    const QString temperature = Field(text, 6, 5);
    const QString setPoint = Field(text, 12, 5);
    const QString timeLeft = Field(text, 18, 5);
    const QString heating = Field(text, 24, 1);
    const QString alarm = Field(text, 27, 4);

    // Order matters: the pause setter shows the run state, so it follows the running one.
    // SetPhaseN comes before the temperature and time, which read the phase, and after both
    // start-button enablings, so phase 3 leaves the button disabled. A paused device ("P") counts
    // as running.
    SetisRunning(runState == QLatin1String("R") || runState == QLatin1String("P"));
    SetisPaused(runState == QLatin1String("P"));
    SetisStirring(stirrer == QLatin1String("1"));
    SetPhaseN(ParseInteger(phase));
    SetTemperature(ParseTemperature(temperature));
    SetCurrentSetPoint(ParseDecimal(setPoint));
    SetTimeToEnd(ParseSeconds(timeLeft));
    SetPowerON(heating == QLatin1String("H"));
    qint32 code = 0;
    // An alarm field that is not hex is recorded as the error; the fields set above stay, but the
    // alarm code keeps its old value and no StatusDecoded is emitted.
    try {
        code = HexToInt(alarm);
    } catch (const ConversionError& e) {
        SetErrore(e.message());
        return;
    }
    SetCodErrore(code);
    Q_EMIT happened(Events::StatusDecoded{
        StatusSample{FisRunning, FisPaused, FPhaseN, FTemperature, FCurrentSetPoint, FTimeToEnd,
                     FPowerON, FisStirring, FCodErrore, m_temperatureRead, text}});
}

void DeviceController::ParsePhaseParameters(const QString& text) {
    // Each field is cut and converted just before its property is set, so a bad duration leaves
    // the fields after it untouched; what did convert is reported all the same.
    PhaseParameters& phases = m_reportedPhases;
    const PhaseParameters before = phases;
    // Emitting from a destructor covers both a normal return and an exception from a converter; an
    // unchanged set of parameters emits nothing.
    struct Report {
        DeviceController& self;
        const PhaseParameters& before;
        ~Report() {
            if (self.m_reportedPhases != before)
                Q_EMIT self.happened(Events::PhaseParametersReported{self.m_reportedPhases});
        }
    } report{*this, before};
    SetDuration1(Seconds2Time(ParseSeconds(Field(text, 2, 5))));
    // Stored as seconds since midnight of the duration: 01:30:00 gives 5400.
    phases.duration1 = QTime(0, 0).secsTo(FDuration1);
    SetDuration2(Seconds2Time(ParseSeconds(Field(text, 14, 5))));
    phases.duration2 = QTime(0, 0).secsTo(FDuration2);
    SetSetPoint1(ParseDecimal(Field(text, 8, 5)));
    phases.setPoint1 = FSetPoint1;
    SetSetPoint2(ParseDecimal(Field(text, 20, 5)));
    phases.setPoint2 = FSetPoint2;
}

float DeviceController::ParseTemperature(const QString& text) {
    // Any text containing "nan" reads as 0 and marks the sample unread, logging a line on every
    // such message.
    m_temperatureRead = !text.contains(QLatin1String("nan"));
    if (!m_temperatureRead) {
        m_log.Logga(QStringLiteral("Valore temperature non rilevato"));
        return 0;
    }
    return ParseDecimal(text);
}

void DeviceController::SetisRunning(bool value) {
    FisRunning = value;
    m_view->SetStartButtonEnabled(true);
}

void DeviceController::SetisPaused(bool value) {
    FisPaused = value;
    m_view->GUIStato(
        RunState{FisRunning, FisPaused, FPhaseN, m_phase1b.enabled, FNomePreparazione});
    m_view->SetStartButtonEnabled(true);
}

void DeviceController::SetPowerON(bool value) {
    FPowerON = value;
    m_view->ShowPowerOn(value);
}

void DeviceController::SetPhaseN(qint32 value) {
    // Only a 1-to-2 passage with the plan still enabled; FPhaseN stays 1 and no PhaseChanged is
    // emitted for it, so a later report of 2 is a fresh change.
    if (FPhaseN == 1 && value == 2 && m_phase1b.enabled) {
        // Phase 1b: phase 1 again, with the third set point and duration, once.
        m_phase1b.enabled = false;
        m_view->ClearPhase1bEnabler();
        Q_EMIT phase1bDue(m_phase1b.setPoint, m_phase1b.duration);
        m_sender.SetMSGUscita(QStringLiteral("FASE=1"));
        m_log.Logga(QStringLiteral("Passa a fase 1b"));
        FPhaseN = 1;
    } else {
        if (value != FPhaseN)
            Q_EMIT happened(Events::PhaseChanged{FPhaseN, value});
        FPhaseN = value;
    }
    m_view->ApplyPhaseColors(value);
    // Phase 3 disables the start button that SetisRunning and SetisPaused enabled earlier in the
    // same status.
    if (FPhaseN == 3)
        m_view->SetStartButtonEnabled(false);
}

void DeviceController::SetTemperature(float value) {
    FTemperature = value;
    m_view->ShowTemperature(FPhaseN, m_phase1b.enabled, value, FCurrentSetPoint);
}

void DeviceController::SetCurrentSetPoint(float value) {
    FCurrentSetPoint = value;
    m_view->ShowSetPointNeedle(value);
}

void DeviceController::SetTimeToEnd(qint32 value) {
    FTimeToEnd = value;
    // A time the ring's caption cannot show is said once per message; the view shows no time and
    // the rest of the message is taken all the same.
    if (FPhaseN > 0 && !TrySeconds2Text(value))
        m_log.Logga(QStringLiteral("SetUDP_ERR:Invalid argument to time encode"));
    // An empty percent leaves the ring as it was. Phases 1 and 2 give 0 until their duration has
    // arrived, and any other phase takes the progress result whatever its failure text.
    std::optional<float> percent;
    const bool durationKnown =
        (FPhaseN == 1 && m_durationSet[0]) || (FPhaseN == 2 && m_durationSet[1]);
    if (FPhaseN == 1 || FPhaseN == 2) {
        if (!durationKnown) {
            // The device has not sent its phase parameters yet: nothing to measure, nothing failed.
            percent = 0;
        } else {
            const PhaseProgress progress =
                PhaseProgressPercent(FPhaseN, value, FDuration1, FDuration2);
            if (progress.failure.isEmpty())
                percent = progress.percent; // otherwise the ring stays where it is
            else
                m_log.Logga(QStringLiteral("tmspPhase ") + progress.failure);
        }
    } else {
        percent = PhaseProgressPercent(FPhaseN, value, FDuration1, FDuration2).percent;
    }
    m_view->ShowTimeToEnd(FPhaseN, value, percent);
}

void DeviceController::SetCodErrore(qint32 value) {
    const qint32 before = FCodErrore;
    FCodErrore = value;
    // Only the first message carrying the emergency bit while none is pending counts: 0x4000 twice
    // gives one EmergencyShown, and after AcknowledgeEmergency the next 0x4000 gives another.
    const bool emergencyShownNow = (value & kEmergencyBit) && !m_emergencyPending;
    if (value & kEmergencyBit)
        m_emergencyPending = true;
    m_alarmLog.show(before, value, nowMs());
    m_view->ShowAlarms(value);
    // One AlarmChanged per bit that differs among the low 16: from 0x0005 to 0x0004 only bit 1
    // changes, reported as cleared.
    for (qint32 bit = 1; bit <= 0x8000; bit <<= 1) {
        if ((before ^ value) & bit)
            Q_EMIT happened(Events::AlarmChanged{bit, (value & bit) != 0, FTemperature});
    }
    if (emergencyShownNow)
        Q_EMIT happened(Events::EmergencyShown{});
}

void DeviceController::AcknowledgeEmergency() {
    // With nothing pending, no event is emitted.
    if (!m_emergencyPending)
        return;
    m_emergencyPending = false;
    Q_EMIT happened(Events::EmergencyAcknowledged{});
}

void DeviceController::SetErrore(const QString& value) {
    FErrore = value;
    // An empty value clears the error without a log line.
    if (!value.isEmpty())
        m_log.Logga(QStringLiteral("ERRORE:") + value);
}

void DeviceController::SetSetPoint1(double value) {
    FSetPoint1 = value;
    m_view->ShowPhaseSetPoint(1, value);
}

void DeviceController::SetSetPoint2(double value) {
    FSetPoint2 = value;
    m_view->ShowPhaseSetPoint(2, value);
}

void DeviceController::SetDuration1(const TTime& value) {
    FDuration1 = value;
    // The flag lets SetTimeToEnd measure this phase's progress.
    m_durationSet[0] = true;
    m_view->ShowPhaseDuration(1, value);
}

void DeviceController::SetDuration2(const TTime& value) {
    FDuration2 = value;
    m_durationSet[1] = true;
    m_view->ShowPhaseDuration(2, value);
}

void DeviceController::SetFWVersione(const QString& value) {
    FFWVersione = value;
    if (!value.isEmpty())
        m_log.Logga(QStringLiteral("FW del reattore ") + value);
    // The event goes out even for an empty version, which logs nothing.
    Q_EMIT happened(Events::FirmwareReported{value});
}

void DeviceController::SetNomeDevice(const QString& value) {
    // Only the first refused name warns, through the post-increment from zero; the view, the log
    // and the recorder hear nothing of any refused name.
    if (!DeviceMap::IsAcceptableName(value)) {
        // Any host may announce a name: one the registry would refuse is not taken, and a flood
        // of them is counted, not logged line by line.
        if (m_refusedNames++ == 0)
            qCWarning(lcRegistry) << "A device name was refused (not printable, or longer than"
                                  << DeviceMap::kMaxNameLength << "characters); later ones are"
                                  << "counted, not said";
        return;
    }
    FNomeDevice = value;
    // The address is read at naming time and is empty without a reader; the name and address reach
    // the recorder and the event together.
    const QString ip = m_lastIP ? m_lastIP() : QString();
    m_log.Logga(QStringLiteral("Connesso a ") + FNomeDevice + QLatin1Char(' ') + ip);
    if (m_addDevice)
        m_addDevice(FNomeDevice, ip);
    Q_EMIT happened(Events::DeviceNamed{FNomeDevice, ip});
}

void DeviceController::SetDeviceName(const QString& value) {
    // Choosing the same name again emits nothing.
    if (value == FDeviceName)
        return;
    FDeviceName = value;
    Q_EMIT happened(Events::DeviceChosen{value});
}

QString DeviceController::ReportedPreparationName(const QString& reported) {
    // Published to the record, the page, the boards, mails and webhooks: bounded like a device
    // name, so nothing the console publishes grows past what its readers take.
    bool changed = false;
    QString name = PrintableText(reported, kMaxPreparationName, &changed);
    // Only the first cut name warns; every cut one is counted.
    if (changed && m_cutPreparationNames++ == 0)
        qCWarning(lcLink) << "A preparation name was cut to" << kMaxPreparationName
                          << "printable characters; later ones are counted, not said";
    return name;
}

void DeviceController::SetNomePreparazione(const QString& value) {
    // NomePreparazione() reads the same field, so the log line and StoreNomePreparazione's event
    // fire on the same change.
    if (value != NomePreparazione()) {
        if (!value.isEmpty())
            m_log.Logga(QStringLiteral("Nome preparazione \"") + value + QLatin1Char('"'));
        else
            m_log.Logga(QStringLiteral("Preparazione senza nome"));
    }
    StoreNomePreparazione(value);
}

void DeviceController::StoreNomePreparazione(const QString& value) {
    const bool changed = value != FNomePreparazione;
    FNomePreparazione = value;
    if (changed)
        Q_EMIT happened(Events::PreparationNamed{value});
}

void DeviceController::SetJSONText(const QString& value) {
    if (m_settingsEditorOpen)
        return; // one editor at a time: what the operator is editing stays as it was
    FJSONText = value;
    // The settings reply may name a device; a change is announced directly, without SetDeviceName.
    const QString deviceName = FDeviceName;
    const bool read = ParseDeviceSettings(value, FDeviceName, FLSettings);
    if (FDeviceName != deviceName)
        Q_EMIT happened(Events::DeviceChosen{FDeviceName});
    // The view's answer decides whether an editor counts as open; if it opens none, the next reply
    // is taken.
    if (read)
        m_settingsEditorOpen = m_view->OpenSettingsEditor(FLSettings);
}

void DeviceController::SettingsEditorClosed(bool confirmed, const TSettings& edited) {
    // A cancelled editor keeps the settings read from the reply that opened it.
    m_settingsEditorOpen = false;
    if (confirmed)
        FLSettings = edited;
}
