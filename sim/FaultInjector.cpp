/*
 * Applies the configured faults to outgoing messages and supplies flood counts and reading noise,
 * with every random decision taken from the one mt19937 seeded in the constructor. outgoing()
 * first may mangle a status message, then draws loss, then duplication. Each draw advances the
 * shared generator, so the same seed, settings and call order repeat a run exactly.
 */
#include "sim/FaultInjector.h"

#include <algorithm>

FaultInjector::FaultInjector(quint32 seed)
    : m_random(seed) {}

void FaultInjector::setLossPercent(int percent) {
    m_lossPercent = std::clamp(percent, 0, 100);
}

void FaultInjector::setDuplicatePercent(int percent) {
    m_duplicatePercent = std::clamp(percent, 0, 100);
}

void FaultInjector::setMalform(Malform kind, int percent) {
    m_malform = kind;
    m_malformPercent = std::clamp(percent, 0, 100);
}

void FaultInjector::setFloodPerSecond(int perSecond) {
    m_floodPerSecond = std::clamp(perSecond, 0, kMaxFloodPerSecond);
    // Credit left over belongs to the old rate, so it is dropped on every change.
    m_floodCredit = 0.0;
}

void FaultInjector::setNoise(double celsius) {
    m_noise = std::clamp(celsius, 0.0, 100.0);
}

QList<QByteArray> FaultInjector::outgoing(const QByteArray& message) {
    QByteArray text = message;
    // Only messages starting with '#' and a malform kind other than None reach the draw, so other
    // messages use up no random number here.
    if (m_malform != Malform::None && text.startsWith('#') && chance(m_malformPercent))
        text = malformed(text, m_malform);
    if (chance(m_lossPercent))
        return {};
    if (chance(m_duplicatePercent))
        return {text, text};
    return {text};
}

int FaultInjector::floodDue(qint64 elapsedMs) {
    if (m_floodPerSecond == 0 || elapsedMs <= 0)
        return 0;
    m_floodCredit +=
        static_cast<double>(m_floodPerSecond) * static_cast<double>(elapsedMs) / 1000.0;
    // Example: 250 per second over 10 ms adds 2.5, so 2 are due and 0.5 carries over. After a long
    // stall the count is capped at kMaxFloodBurst and at most 1.0 of credit is kept, so the excess
    // is discarded, not paid later.
    const int due = static_cast<int>(std::min(m_floodCredit, static_cast<double>(kMaxFloodBurst)));
    m_floodCredit = std::min(m_floodCredit - due, 1.0);
    return due;
}

double FaultInjector::temperatureNoise() {
    if (m_noise <= 0.0)
        return 0.0;
    // Not std::uniform_real_distribution: it differs between libraries, and a seed must not.
    const double unit = static_cast<double>(m_random()) / 4294967296.0;
    return (unit * 2.0 - 1.0) * m_noise;
}

QByteArray FaultInjector::malformed(const QByteArray& status, Malform kind) {
    QByteArray text = status;
    switch (kind) {
    case Malform::None:
        break;
    case Malform::Short:
        text.truncate(kShortLength);
        break;
    case Malform::Phase:
        if (text.size() >= 4)
            text[3] = 'X'; // column 4
        break;
    case Malform::Hex:
        if (text.size() >= 30)
            text.replace(26, 4, "00GZ"); // columns 27-30
        break;
    }
    return text;
}

std::optional<FaultInjector::Malform> FaultInjector::parseMalform(const QString& word) {
    const QString lower = word.trimmed().toLower();
    if (lower == QLatin1String("off") || lower == QLatin1String("none"))
        return Malform::None;
    if (lower == QLatin1String("short"))
        return Malform::Short;
    if (lower == QLatin1String("phase"))
        return Malform::Phase;
    if (lower == QLatin1String("hex"))
        return Malform::Hex;
    return std::nullopt;
}

QString FaultInjector::malformName(Malform kind) {
    switch (kind) {
    case Malform::None:
        return QStringLiteral("off");
    case Malform::Short:
        return QStringLiteral("short");
    case Malform::Phase:
        return QStringLiteral("phase");
    case Malform::Hex:
        return QStringLiteral("hex");
    }
    return {};
}

bool FaultInjector::chance(int percent) {
    // Percentages of 0 and 100 return without a draw, so they leave the generator where it was.
    if (percent <= 0)
        return false;
    if (percent >= 100)
        return true;
    return m_random() % 100u < static_cast<unsigned>(percent);
}
