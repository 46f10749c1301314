/*
 * Turns stored milliseconds, UTC offsets, durations and optional values into Italian text for
 * display. Every time passes through Local, which refuses times outside the years 1 to 9999 and
 * offsets beyond 14 hours, so nothing is formatted from such values. Dates and durations that
 * cannot be shown read "non nota", phases and texts "non noto", and an ISO time is left empty.
 */
#include "record/RecordFormat.h"

#include <cstdlib>

namespace {

constexpr qint64 kFirstMs = -62135596800000; // 0001-01-01T00:00:00Z
constexpr qint64 kLastMs = 253402300799999;  // 9999-12-31T23:59:59.999Z
// 14 hours is 50400 seconds, either side of UTC.
constexpr qint32 kWidestOffset = 14 * 3600;  // the widest of the world's zones

const QString NotKnown = QStringLiteral("non nota");

} // namespace

// An invalid QDateTime is returned instead of a converted one; each formatter maps it to its "not
// known" text.
QDateTime RecordFormat::Local(qint64 ms, qint32 utcOffset) {
    if (ms < kFirstMs || ms > kLastMs || std::abs(utcOffset) > kWidestOffset)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffset);
}

QString RecordFormat::DateTime(qint64 ms, qint32 utcOffset) {
    const QDateTime local = Local(ms, utcOffset);
    return local.isValid() ? local.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : NotKnown;
}

QString RecordFormat::Clock(qint64 ms, qint32 utcOffset) {
    const QDateTime local = Local(ms, utcOffset);
    return local.isValid() ? local.toString(QStringLiteral("HH:mm:ss")) : NotKnown;
}

// The offset is in seconds and any leftover seconds are dropped: -5400 gives 90 minutes,
// "UTC-01:30"; 3630 gives "UTC+01:00"; zero takes the '+' sign.
QString RecordFormat::Offset(qint32 utcOffset) {
    const qint32 minutes = std::abs(utcOffset) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(utcOffset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// mid(3) drops "UTC", leaving "+02:00" to follow the milliseconds.
QString RecordFormat::Iso(qint64 ms, qint32 utcOffset) {
    const QDateTime local = Local(ms, utcOffset);
    if (!local.isValid())
        return QString();
    // Written out, so UTC is "+00:00" like every other offset rather than "Z".
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + Offset(utcOffset).mid(3);
}

// The overflow check keeps extreme stored values from wrapping around; a toMs earlier than fromMs
// also gives nothing.
std::optional<qint64> RecordFormat::Span(qint64 fromMs, qint64 toMs) {
    qint64 span = 0;
    if (__builtin_sub_overflow(toMs, fromMs, &span) || span < 0)
        return std::nullopt;
    return span;
}

// Milliseconds are truncated and hours are not padded: 7507999 ms is 7507 s, "2 h 05 min 07 s".
QString RecordFormat::Duration(std::optional<qint64> ms) {
    if (!ms || *ms < 0)
        return NotKnown;
    const qint64 s = *ms / 1000;
    return QStringLiteral("%1 h %2 min %3 s")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString RecordFormat::Seconds(std::optional<qint32> seconds) {
    if (!seconds || *seconds < 0)
        return NotKnown;
    return QStringLiteral("%1:%2:%3")
        .arg(*seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(*seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(*seconds % 60, 2, 10, QLatin1Char('0'));
}

// Only when both parts are missing is the whole "non noto"; a negative duration reads "durata non
// nota", and the set point has one decimal.
QString RecordFormat::Phase(std::optional<double> setPoint, std::optional<qint32> seconds) {
    if (!setPoint && !seconds)
        return Unknown;
    const QString temperature = setPoint ? QStringLiteral("%1 °C").arg(*setPoint, 0, 'f', 1)
                                         : QStringLiteral("temperatura non nota");
    const QString duration =
        seconds && *seconds >= 0 ? Seconds(seconds) : QStringLiteral("durata non nota");
    return temperature + QStringLiteral(" per ") + duration;
}

// An empty string is treated like a missing one.
QString RecordFormat::Text(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : Unknown;
}
