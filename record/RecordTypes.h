#pragma once

#include "core/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <optional>
#include <vector>

// What the preparation record keeps, as plain values shared by the recorder, its writer thread,
// the reader, the exports and the history window.

// How a preparation ended: core/Outcome.h (the fold decides it; the record stores it).

// Event kinds; stored by these names.
namespace EventKind {
inline const QString Command = QStringLiteral("command"); // detail: text; origin: who sent it
inline const QString AlarmRaised = QStringLiteral("alarm_raised");   // detail: the bit, hex
inline const QString AlarmCleared = QStringLiteral("alarm_cleared"); // detail: the bit, hex
inline const QString EmergencyShown = QStringLiteral("emergency_shown");
inline const QString EmergencyAcknowledged = QStringLiteral("emergency_acknowledged");
inline const QString LinkLost = QStringLiteral("link_lost");
inline const QString LinkBack = QStringLiteral("link_back");
inline const QString Phase = QStringLiteral("phase"); // detail: "from>to"
inline const QString Start = QStringLiteral("start");
inline const QString End = QStringLiteral("end");       // detail: the outcome
inline const QString Device = QStringLiteral("device"); // detail: "name ip"
// The console started again while the device ran this preparation, and it went on.
inline const QString ConsoleRestarted = QStringLiteral("console_restarted");
// A person's note at a moment of the run, written from the history; detail: the text. A
// correction is a note too, naming the note it corrects and why.
inline const QString Note = QStringLiteral("note");
// An electronic signature, written from the history; detail: its meaning (esecuzione, revisione,
// approvazione), author: the signer's full name, the audit's reason: the fingerprint signed.
inline const QString Signature = QStringLiteral("signature");
// The record was restored from a backup; detail: the backup's fingerprint and time.
inline const QString Restore = QStringLiteral("restore");
QString Italian(const QString& kind);
bool IsAlarm(const QString& kind);
} // namespace EventKind

// Kinds of preparation row: one the operator or the device named, or the day's messages of a
// device heard with no preparation named.
namespace PreparationKind {
inline const QString Named = QStringLiteral("named");
inline const QString Day = QStringLiteral("day");
// No run: the record was restored from a backup here (its one event says from which).
inline const QString Restore = QStringLiteral("restore");
} // namespace PreparationKind

// A row's preparation: a positive key is the preparation's id in the database; a negative one is
// the writer's own key for a day row, whose id the writer finds or makes.
struct SampleRow {
    qint64 key = 0;
    qint64 timeMs = 0;
    bool running = false;
    bool paused = false;
    int phase = 0;
    std::optional<double> temperature; // none for a "nan" reading
    double setPoint = 0;
    qint32 timeLeft = 0;
    bool heater = false;
    bool stirrer = false;
    qint32 alarmCode = 0;
    QString raw;
};

// Who wrote an entry by hand, and when: a note, a correction, a signature. Nothing for what the
// console recorded as it happened.
struct EventAudit {
    qint64 id = 0;                   // the event's id in the record (0: not read)
    std::optional<qint64> writtenMs; // when it was written (UTC ms)
    QString account;                 // the system account that wrote it
    std::optional<qint64> corrects;  // a correction: the id of the note it corrects
    QString reason;                  // a correction's reason; a signature's fingerprint
};

struct EventRow {
    qint64 key = 0;
    qint64 timeMs = 0;
    QString kind;
    QString detail;
    QString origin; // commands only: "operator", "timed-step", "companion", "console"
    // Who gave the command (the operator's or a timed step's) or wrote the note: the user name,
    // or the operator calidra.ini names; empty for what the console or the device did.
    QString author;
    EventAudit audit = {};
};

// The phase parameters and the device as the console knows them. What it has not heard is
// unknown (stored as NULL, printed "non noto"), never 0; an empty device name, address or
// firmware is one not known either.
struct PreparationContext {
    QString deviceName;
    QString deviceAddress;
    QString firmware;
    std::optional<double> setPoint1;
    std::optional<qint32> duration1; // seconds
    std::optional<double> setPoint2;
    std::optional<qint32> duration2;
};

// A preparation row opened, completed with what became known, or closed.
struct PreparationOp {
    enum class Type { Open, Update, Close };
    Type type = Type::Open;
    qint64 key = 0;
    // Open of a day row: the id to give it if it is new (the record hands out every id, so the
    // ids it announced for preparations are never taken by a day row).
    std::optional<qint64> newId;
    QString kind; // Open: named or day
    QString name;
    QString day; // Open of a day row: yyyy-MM-dd, local; the row is reused if it exists
    qint64 timeMs = 0;
    qint32 utcOffset = 0; // seconds east of UTC
    PreparationContext context;
    QString outcome; // Close
};

// What the console hands to the writer once a second.
struct RecordBatch {
    std::vector<PreparationOp> preparations;
    std::deque<SampleRow> samples;
    std::vector<EventRow> events;

    bool empty() const { return preparations.empty() && samples.empty() && events.empty(); }
    // `later` appended after this one, moved.
    void append(RecordBatch&& later);
};

// A preparation as the history reads it.
struct PreparationSummary {
    qint64 id = 0;
    QString kind;
    QString name;
    QString deviceName;
    QString deviceAddress;
    std::optional<QString> firmware;
    qint64 startMs = 0;
    std::optional<qint64> endMs;
    qint32 utcOffset = 0; // seconds east of UTC where it was recorded: its times are shown so
    std::optional<double> setPoint1;
    std::optional<qint32> duration1;
    std::optional<double> setPoint2;
    std::optional<qint32> duration2;
    QString outcome;
    std::optional<double> highest; // highest temperature read
    int alarms = 0;                // alarm bits raised
    qint64 sampleCount = 0;
    qint64 lastSampleMs = 0;
    // The chain's last link: its number and hash, the preparation's fingerprint. None for a
    // preparation recorded before the chain.
    qint64 chainLinks = 0;
    QByteArray chainHash;

    // The name the operator sees: the preparation's, or "<device> <day>" for a day row.
    QString displayName() const;
};

// A preparation with everything recorded of it, read at one moment.
struct RecordedRun {
    PreparationSummary preparation;
    std::vector<SampleRow> samples;
    std::vector<EventRow> events;
    // Every time the record was restored from a backup: what a report says is missing.
    std::vector<EventRow> restores = {};
};
