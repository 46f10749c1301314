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
// (when full, a new one takes the place of the one unheard longest, those out of reach first),
// payloads of at most kMaxPayloadBytes, names and texts cut to kMaxTextChars printable
// characters, a reactor's key its name in compatibility-normalised printable form (the same
// visible name is one tile), an alarm code within 0 to 0xFFFF, a page link only when it is an
// http(s) address without user information. Every message not taken is counted by why. The board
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
        QString id;           // the topic level, normalised: the board's key
        qint64 heardAtMs = 0; // when anything of it was last taken
        QString name;         // the device's name from the state, the topic level without one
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

    enum class Outcome { Taken, Removed, Ignored, TooLarge, Malformed, OutOfBounds };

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
    // Messages not taken: too large ("size"), not understood ("shape"), a value or a topic level
    // beyond its bound ("bound"); and reactors whose place a new one took.
    std::uint64_t ignoredMessages() const { return m_tooLarge + m_malformed + m_outOfBounds; }
    std::uint64_t tooLargeMessages() const { return m_tooLarge; }
    std::uint64_t malformedMessages() const { return m_malformed; }
    std::uint64_t outOfBoundsMessages() const { return m_outOfBounds; }
    std::uint64_t replacedReactors() const { return m_replaced; }
    // The counts above in the Prometheus text format.
    QByteArray toMetrics() const;
    // A topic level as the board keys it: printable, compatibility-normalised, cut.
    static QString KeyOf(const QString& topicLevel);

    // Printable characters only, at most `max` of them.
    static QString CleanText(const QString& text, qsizetype max = kMaxTextChars);
    // `url` when it is an absolute http or https address of at most kMaxUrlChars; empty otherwise.
    static QString CleanUrl(const QString& url);

private:
    Reactor* reactorFor(const QString& id, qint64 nowMs);
    Outcome readState(Reactor& reactor, const QByteArray& payload, qint64 nowMs);
    Outcome counted(Outcome outcome);

    std::map<QString, Reactor> m_reactors;
    std::uint64_t m_tooLarge = 0;
    std::uint64_t m_malformed = 0;
    std::uint64_t m_outOfBounds = 0;
    std::uint64_t m_replaced = 0;
};
