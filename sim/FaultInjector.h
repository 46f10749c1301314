#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <random>

// Faults on the way out, all drawn from one seeded generator so a run repeats. Not thread-safe.
class FaultInjector final {
public:
    enum class Malform { None, Short, Phase, Hex };

    static constexpr int kMaxFloodPerSecond = 100000;
    // At most this many in one call, so a stalled loop does not burst without limit.
    static constexpr int kMaxFloodBurst = 5000;
    static constexpr int kShortLength = 26; // a status message cut before its alarm code

    explicit FaultInjector(quint32 seed);

    void setLossPercent(int percent);
    void setDuplicatePercent(int percent);
    void setMalform(Malform kind, int percent = 100);
    void setFloodPerSecond(int perSecond);
    void setNoise(double celsius);
    void silenceUntil(qint64 untilMs) { m_silentUntilMs = untilMs; }

    int lossPercent() const { return m_lossPercent; }
    int duplicatePercent() const { return m_duplicatePercent; }
    Malform malform() const { return m_malform; }
    int malformPercent() const { return m_malformPercent; }
    int floodPerSecond() const { return m_floodPerSecond; }
    double noise() const { return m_noise; }
    bool silent(qint64 nowMs) const { return nowMs < m_silentUntilMs; }

    // What actually leaves for one message: nothing when lost, twice when repeated, maybe mangled.
    QList<QByteArray> outgoing(const QByteArray& message);

    // How many flood messages are due after `elapsedMs` more milliseconds.
    int floodDue(qint64 elapsedMs);

    // A reading error in [-noise, +noise]; zero, with no draw, when the noise is off.
    double temperatureNoise();

    static QByteArray malformed(const QByteArray& status, Malform kind);
    static std::optional<Malform> parseMalform(const QString& word);
    static QString malformName(Malform kind);

private:
    bool chance(int percent);

    std::mt19937 m_random;
    int m_lossPercent = 0;
    int m_duplicatePercent = 0;
    Malform m_malform = Malform::None;
    int m_malformPercent = 100;
    int m_floodPerSecond = 0;
    double m_floodCredit = 0.0;
    double m_noise = 0.0;
    qint64 m_silentUntilMs = 0;
};
