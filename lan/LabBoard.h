#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>

// The lab's reactors as their consoles leave them on the MQTT broker: "<root>/<reactor>/state"
// (the retained state JSON) and "<root>/<reactor>/online" ("true", or "false" as the last will
// says it). Everything here comes from the network and is bounded: at most kMaxReactors reactors
// (more are ignored and counted), payloads of at most kMaxPayloadBytes, names and texts cut to
// kMaxTextChars printable characters, a page link only when it is an http(s) address. The board
// keeps the few fields a tile shows, never a payload.
//
// Times are milliseconds on any steady clock the caller chooses, so tests pass their own. Not
// thread-safe: one thread feeds it and reads it.
class LabBoard final {
public:
    static constexpr int kMaxReactors = 256;
    static constexpr qsizetype kMaxPayloadBytes = 16 * 1024;
    static constexpr qsizetype kMaxTextChars = 64;
    static constexpr qsizetype kMaxUrlChars = 512;
    // A console republishes its state at least every 30 s: twice that silent is out of reach.
    static constexpr qint64 kStaleAfterMs = 60 * 1000;

    // What a tile needs first, in the order the board shows them.
    enum class Attention { EmergencyStop, Alarm, Unreachable, Running, Idle };

    struct Reactor {
        QString id;   // the topic level
        QString name; // the device's name from the state, the topic level without one
        bool hasState = false;
        std::optional<bool> online; // nothing until "<root>/<id>/online" is heard
        qint64 stateAtMs = 0;       // when the last state came
        QString runState;           // "stopped", "running", "paused", "finished"
        int phase = 0;
        QString phaseColor;
        std::optional<double> temperature;
        double setPoint = 0;
        qint64 timeLeft = 0; // seconds
        int alarmCode = 0;
        bool emergency = false;
        bool statusSeen = false;
        bool linkUp = false;
        QString preparation;
        QString pageUrl;
        QString lastPreparation; // the preparation that ended last there, and how
        QString lastOutcome;
    };

    enum class Outcome { Taken, Removed, Ignored, TooLarge, Malformed, Full };

    // One message of the broker; `topic` relative to the root ("<reactor>/state"). An empty
    // payload (a retained message cleared) removes the reactor's part it names.
    Outcome take(const QString& topic, const QByteArray& payload, qint64 nowMs);

    // Out of reach: its console said it is offline, or its last state is older than a minute.
    static bool Reachable(const Reactor& reactor, qint64 nowMs);
    static Attention AttentionOf(const Reactor& reactor, qint64 nowMs);
    // Active alarms' labels, the emergency stop left to its own banner.
    static QStringList AlarmLabels(int alarmCode);

    // The reactors, those needing attention first, then by name.
    std::vector<const Reactor*> sorted(qint64 nowMs) const;
    // The board as the page reads it: {"reactors": [...], "ignored": n}.
    QJsonObject toJson(qint64 nowMs) const;

    int size() const { return int(m_reactors.size()); }
    const Reactor* find(const QString& id) const;
    // Messages not taken: for a reactor past the bound, too large or not understood.
    std::uint64_t ignoredMessages() const { return m_ignored; }

    // Printable characters only, at most `max` of them.
    static QString CleanText(const QString& text, qsizetype max = kMaxTextChars);
    // `url` when it is an absolute http or https address of at most kMaxUrlChars; empty otherwise.
    static QString CleanUrl(const QString& url);

private:
    Reactor* reactorFor(const QString& id);
    bool readState(Reactor& reactor, const QByteArray& payload, qint64 nowMs);

    std::map<QString, Reactor> m_reactors;
    std::uint64_t m_ignored = 0;
};
