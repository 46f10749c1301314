#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// How the record's values are written for people, the same in the history's list, window and
// chart, the PDF, the CSV files, `calidra-history list` and the replay. One time rule: a time is
// shown as the local time where it was recorded, with that offset from UTC stated, whatever the
// zone of the computer that reads it. What was not known is "non noto", never a zero. Values a
// damaged or hand-made file may hold (times beyond the year 9999, spans that do not fit) are
// shown as not known rather than computed.
namespace RecordFormat {

inline const QString Unknown = QStringLiteral("non noto");

// The recorded local time; invalid outside the years 1 to 9999.
QDateTime Local(qint64 ms, qint32 utcOffset);
QString DateTime(qint64 ms, qint32 utcOffset); // "02/05/2024 14:30:00"
QString Clock(qint64 ms, qint32 utcOffset);    // "14:30:00"
QString Offset(qint32 utcOffset);              // "UTC+01:00"
QString Iso(qint64 ms, qint32 utcOffset);      // "2024-05-02T14:32:07.250+02:00", "" when invalid

// to - from, or nothing when it does not fit or is negative.
std::optional<qint64> Span(qint64 fromMs, qint64 toMs);
QString Duration(std::optional<qint64> ms);     // "2 h 05 min 07 s", "non nota"
QString Seconds(std::optional<qint32> seconds); // "00:10:00", "non nota"
// "60.0 °C per 00:10:00", with the part not known said so.
QString Phase(std::optional<double> setPoint, std::optional<qint32> seconds);
QString Text(const std::optional<QString>& text); // the text, or "non noto"

} // namespace RecordFormat
