/*
 * Renders one reactor snapshot two ways: as a JSON object and as the Prometheus text exposition.
 * runState and phaseColor derive strings the JSON carries, while number and labelValue format
 * sample and label values. Metrics appends each family's HELP and TYPE lines and then its samples
 * to one text buffer. Labelled families call family once and then sample once per label set, while
 * gauge and counter open a family for a single unlabelled sample.
 */
#include "lan/LabSnapshot.h"

#include "core/AlarmBits.h"
#include "core/Outcome.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>

namespace {

// A sample value in the exposition format: Go's float syntax, NaN for a reading that failed.
QByteArray number(double value) {
    // NaN is tested first since it is neither finite nor infinite; infinities take the signed
    // spellings.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Ten significant digits: 0.1 + 0.2 prints as 0.3, and a count past ten digits turns to
    // exponent form.
    return QByteArray::number(value, 'g', 10);
}

// A label value in the exposition format: UTF-8 with backslash, double quote and line feed
// escaped, so a name the device or the operator gave cannot end the label or the line.
QByteArray labelValue(const QString& value) {
    // Works on UTF-8 bytes: every byte of a multi-byte character has the high bit set, so only the
    // three ASCII characters change; a"b becomes a\"b.
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// Accumulates exposition text in call order, so a family's lines must come before its samples and
// each gauge or counter name is written once.
class Metrics {
public:
    // gauge and counter differ only in the TYPE word.
    void gauge(const char* name, const char* help, double value) {
        family(name, help, "gauge");
        sample(name, value);
    }
    void counter(const char* name, const char* help, double value) {
        family(name, help, "counter");
        sample(name, value);
    }
    void family(const char* name, const char* help, const char* type) {
        m_text +=
            QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    // `labels` is the text between the braces, already escaped by the caller; an empty value
    // leaves the braces out.
    void sample(const char* name, double value, const QByteArray& labels = {}) {
        m_text += name;
        if (!labels.isEmpty())
            m_text += '{' + labels + '}';
        m_text += ' ' + number(value) + '\n';
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

} // namespace

// Not running reads as finished only in phase 3: running false with phase 2 gives stopped.
QString LabSnapshot::runState() const {
    if (running)
        return paused ? QStringLiteral("paused") : QStringLiteral("running");
    return phase == 3 ? QStringLiteral("finished") : QStringLiteral("stopped");
}

QString LabSnapshot::phaseColor() const {
    // The console's accents: phase 1, phase 2, and every other state.
    if (phase == 1)
        return QStringLiteral("#71ad9e");
    if (phase == 2)
        return QStringLiteral("#3c685a");
    return QStringLiteral("#a77464");
}

QJsonObject LabSnapshot::toJson(bool withAges) const {
    QJsonArray alarms;
    // Lists every known alarm bit, set or not, with active taken by masking alarmCode.
    for (const AlarmBit& bit : AlarmBits())
        alarms.append(QJsonObject{{QStringLiteral("name"), QLatin1String(bit.name)},
                                  {QStringLiteral("bit"), bit.bit},
                                  {QStringLiteral("label"), QString::fromUtf8(bit.label)},
                                  {QStringLiteral("active"), (alarmCode & bit.bit) != 0}});
    QJsonObject json{
        {QStringLiteral("device_name"), deviceName},
        {QStringLiteral("device_reported_name"), reportedName},
        {QStringLiteral("device_address"), deviceAddress},
        {QStringLiteral("preparation"), preparation},
        {QStringLiteral("status_seen"), statusSeen},
        {QStringLiteral("run_state"), runState()},
        {QStringLiteral("running"), running},
        {QStringLiteral("paused"), paused},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("phase_color"), phaseColor()},
        {QStringLiteral("temperature_celsius"),
         temperatureRead ? QJsonValue(temperature) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("set_point_celsius"), setPoint},
        {QStringLiteral("time_left_seconds"), timeLeft},
        {QStringLiteral("phase_progress_ratio"),
         phaseProgress ? QJsonValue(*phaseProgress) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("heater_on"), heater},
        {QStringLiteral("stirrer_on"), stirrer},
        {QStringLiteral("alarm_code"), alarmCode},
        {QStringLiteral("alarms"), alarms},
        {QStringLiteral("emergency_stop_pending"), emergencyPending},
        {QStringLiteral("link_up"), linkUp},
    };
    // page_url is left out rather than sent empty.
    if (!pageUrl.isEmpty())
        json.insert(QStringLiteral("page_url"), pageUrl);
    // Both last_ keys appear when either is set, with the outcome also given as Italian text.
    if (!lastPreparation.isEmpty() || !lastOutcome.isEmpty()) {
        json.insert(QStringLiteral("last_preparation"), lastPreparation);
        json.insert(QStringLiteral("last_outcome"), lastOutcome);
        json.insert(QStringLiteral("last_outcome_text"), Outcome::Italian(lastOutcome));
    }
    if (withAges) {
        json.insert(QStringLiteral("time_ms"), takenAtMs);
        // A negative age means no message yet and becomes null; 2500 ms becomes 2.5.
        json.insert(QStringLiteral("last_message_age_seconds"),
                    lastMessageAgeMs < 0 ? QJsonValue(QJsonValue::Null)
                                         : QJsonValue(lastMessageAgeMs / 1000.0));
        json.insert(QStringLiteral("messages_per_second"), messagesPerSecond);
        json.insert(QStringLiteral("messages_received_total"), double(messagesReceived));
        json.insert(QStringLiteral("messages_dropped_total"), double(messagesDropped));
        json.insert(QStringLiteral("commands_sent_total"), double(commandsSent));
    }
    return json;
}

QByteArray LabSnapshot::toMetrics() const {
    Metrics m;
    m.family("calidra_info", "The reactor, its firmware and the preparation open on the console.",
             "gauge");
    // The info sample is always 1 and carries its facts as labels; the device label falls back to
    // the reported name when no name is set.
    m.sample("calidra_info", 1,
             "device=\"" + labelValue(deviceName.isEmpty() ? reportedName : deviceName) +
                 "\",firmware=\"" + labelValue(firmware) + "\",preparation=\"" +
                 labelValue(openPreparation) + '"');
    m.gauge("calidra_temperature_celsius",
            "Reactor temperature of the last status message (NaN when the sensor gave no reading).",
            temperatureRead ? temperature : std::nan(""));
    m.gauge("calidra_set_point_celsius", "Set point of the running phase.", setPoint);
    m.gauge("calidra_phase", "Phase of the procedure (0 none, 1, 2, 3 finished).", phase);
    m.gauge("calidra_running", "1 while a procedure runs (paused included).", running ? 1 : 0);
    m.gauge("calidra_paused", "1 while the running procedure is paused.", paused ? 1 : 0);
    m.gauge("calidra_time_left_seconds", "Time left in the phase.", timeLeft);
    if (phaseProgress) // none while the phase's duration is not known
        m.gauge("calidra_phase_progress_ratio", "Share of the phase gone, 0 to 1.", *phaseProgress);
    m.gauge("calidra_heater_on", "1 while the heater is on.", heater ? 1 : 0);
    m.gauge("calidra_stirrer_on", "1 while the stirrer is on.", stirrer ? 1 : 0);
    m.family("calidra_alarm_active", "1 while the alarm bit is set in the status message.",
             "gauge");
    // One HELP/TYPE block for all bits, then one sample each; bit 16 renders as hex 10, padded to
    // 0x0010.
    for (const AlarmBit& bit : AlarmBits())
        m.sample("calidra_alarm_active", (alarmCode & bit.bit) ? 1 : 0,
                 QByteArray("alarm=\"") + bit.name + "\",bit=\"0x" +
                     QByteArray::number(bit.bit, 16).rightJustified(4, '0') + '"');
    m.gauge("calidra_emergency_stop_pending", "1 from an emergency stop until it is acknowledged.",
            emergencyPending ? 1 : 0);
    m.gauge("calidra_link_up", "1 while the device is heard.", linkUp ? 1 : 0);
    // 1500 ms since the last datagram gives 1.5.
    m.gauge("calidra_last_message_age_seconds",
            "Seconds since the last datagram of the device (NaN before the first).",
            lastMessageAgeMs < 0 ? std::nan("") : lastMessageAgeMs / 1000.0);
    m.counter("calidra_messages_received_total", "Datagrams received from the device.",
              double(messagesReceived));
    m.counter("calidra_messages_dropped_total",
              "Datagrams of the device the console dropped because it could not keep up (the "
              "newest status is never among them).",
              double(messagesDropped));
    m.counter("calidra_foreign_datagrams_dropped_total",
              "Datagrams on the device port dropped because another address sent them.",
              double(strangerDatagrams));
    m.counter("calidra_commands_sent_total", "Commands sent to the device.", double(commandsSent));
    m.counter("calidra_status_messages_total", "Status messages decoded (repeats are not).",
              double(statusMessages));
    // A negative count marks that no MQTT figure was filled in, and then this family is left out.
    if (mqttMessagesDropped >= 0)
        m.counter("calidra_mqtt_messages_dropped_total",
                  "MQTT messages lost: events pushed out of the full queue while the broker was "
                  "away, and messages the library refused.",
                  double(mqttMessagesDropped));
    return m.text();
}
