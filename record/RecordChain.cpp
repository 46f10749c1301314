/*
 * Builds the canonical bytes that the record's chain hashes. Each value is a one-byte type tag
 * followed by a fixed-width big-endian number, the raw IEEE bits, or a 4-byte length and the
 * bytes, so values of different kinds or lengths never run together. Samples and events are
 * encoded from the values the writer binds, while AppendColumn encodes what SQLite gives back, and
 * for a verifier to agree with the writer both must give the same bytes. FieldsDigest,
 * SummaryBytes and LinkHash combine these into the link hash across the file, Link accumulates a
 * link of the earlier per-preparation chain, and Fingerprint and ParseFingerprint turn a hash into
 * its printed form and back.
 */
#include "record/RecordChain.h"

#include <QtEndian>
#include <bit>
#include <cmath>
#include <sqlite3.h>

namespace {

// Callers cast a qint64 to quint64 first, so a negative value comes out as its two's complement:
// -1 becomes eight 0xFF bytes.
void AppendBigEndian64(QByteArray& out, quint64 value) {
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

// Tag, then the length in 4 bytes big-endian, then the bytes: the text "ab" gives 03 00 00 00 02
// 61 62.
void AppendBytes(QByteArray& out, char tag, const char* data, qsizetype size) {
    out.append(tag);
    char length[4];
    qToBigEndian(quint32(size), length);
    out.append(length, 4);
    out.append(data, size);
}

} // namespace

void RecordChain::AppendNull(QByteArray& out) {
    out.append('\x00');
}

void RecordChain::AppendInteger(QByteArray& out, qint64 value) {
    out.append('\x01');
    AppendBigEndian64(out, quint64(value));
}

void RecordChain::AppendReal(QByteArray& out, std::optional<double> value) {
    // SQLite stores a NaN as NULL, and -0.0 as the integer 0 it reads back as 0.0.
    if (!value || std::isnan(*value)) {
        AppendNull(out);
        return;
    }
    // The comparison is also true for -0.0, so its sign bit is dropped and the eight bytes after
    // 0x02 are all zero.
    const double v = *value == 0 ? 0.0 : *value;
    out.append('\x02');
    AppendBigEndian64(out, std::bit_cast<quint64>(v));
}

void RecordChain::AppendText(QByteArray& out, const QByteArray& utf8) {
    AppendBytes(out, '\x03', utf8.constData(), utf8.size());
}

// The tag follows the storage class SQLite reports for this value, not the column's declared type,
// so a row read back only matches the writer's bytes if each value was stored in the class the
// writer's Append call assumed; SQLITE_NULL falls to the default.
void RecordChain::AppendColumn(QByteArray& out, sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        AppendInteger(out, sqlite3_column_int64(statement, column));
        return;
    case SQLITE_FLOAT:
        AppendReal(out, sqlite3_column_double(statement, column));
        return;
    case SQLITE_TEXT: {
        // The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so it is
        // the UTF-8 byte count and an embedded NUL does not cut the text short.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        AppendBytes(out, '\x03', text, sqlite3_column_bytes(statement, column));
        return;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
        AppendBytes(out, '\x04', blob, sqlite3_column_bytes(statement, column));
        return;
    }
    default:
        AppendNull(out);
    }
}

// Booleans are written as INTEGER 0 or 1, the same bytes AppendColumn produces when the verifier
// reads those columns back.
void RecordChain::AppendSample(QByteArray& out, const SampleRow& row, const QByteArray& raw) {
    out.append('S');
    AppendInteger(out, row.timeMs);
    AppendInteger(out, row.running ? 1 : 0);
    AppendInteger(out, row.paused ? 1 : 0);
    AppendInteger(out, row.phase);
    AppendReal(out, row.temperature);
    AppendReal(out, row.setPoint);
    AppendInteger(out, row.timeLeft);
    AppendInteger(out, row.heater ? 1 : 0);
    AppendInteger(out, row.stirrer ? 1 : 0);
    AppendInteger(out, row.alarmCode);
    AppendText(out, raw);
}

// An absent time or corrected id is written as NULL, but an empty text is 0x03 and four zero
// bytes, so an event the console recorded ends with NULL, empty text, NULL, empty text.
void RecordChain::AppendEvent(QByteArray& out, qint64 timeMs, const QByteArray& kind,
                              const QByteArray& detail, const QByteArray& origin,
                              const QByteArray& author, const Audit& audit) {
    out.append('E');
    AppendInteger(out, timeMs);
    AppendText(out, kind);
    AppendText(out, detail);
    AppendText(out, origin);
    AppendText(out, author);
    if (audit.writtenMs)
        AppendInteger(out, *audit.writtenMs);
    else
        AppendNull(out);
    AppendText(out, audit.account);
    if (audit.corrects)
        AppendInteger(out, *audit.corrects);
    else
        AppendNull(out);
    AppendText(out, audit.reason);
}

// Reads columns 0 to kFieldCount-1, so the query must select kFieldColumns first and in that
// order; the leading 'P' sets these bytes apart from a row's 'S' or 'E'.
QByteArray RecordChain::FieldsDigest(sqlite3_stmt* statement) {
    QByteArray bytes("P");
    for (int c = 0; c < kFieldCount; ++c)
        AppendColumn(bytes, statement, c);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Four columns from firstColumn on, in kSummaryColumns' order; the overload below must give the
// same bytes from the verifier's counts.
QByteArray RecordChain::SummaryBytes(sqlite3_stmt* statement, int firstColumn) {
    QByteArray bytes;
    for (int c = firstColumn; c < firstColumn + 4; ++c)
        AppendColumn(bytes, statement, c);
    return bytes;
}

QByteArray RecordChain::SummaryBytes(std::optional<double> highest, qint64 alarms, qint64 samples,
                                     std::optional<qint64> lastMs) {
    QByteArray bytes;
    AppendReal(bytes, highest);
    AppendInteger(bytes, alarms);
    AppendInteger(bytes, samples);
    if (lastMs)
        AppendInteger(bytes, *lastMs);
    else
        AppendNull(bytes);
    return bytes;
}

// A previous hash of any length other than 32, the empty one of the first link included, is
// replaced by 32 zero bytes.
QByteArray RecordChain::LinkHash(const LinkHeader& header, const QByteArray& rowsDigest) {
    QByteArray bytes =
        header.previous.size() == kHashBytes ? header.previous : QByteArray(kHashBytes, '\0');
    bytes.reserve(kHashBytes * 3 + 8 * 5 + 1);
    for (const qint64 value :
         {header.sequence, header.preparationId, header.seq, header.sampleRows, header.eventRows})
        AppendBigEndian64(bytes, quint64(value));
    // A fields digest of any other length counts as absent and adds only 0x00, whereas any
    // non-empty summary is taken as given.
    if (header.fields.size() == kHashBytes) {
        bytes.append('\x01');
        bytes.append(header.fields);
    } else {
        bytes.append('\x00');
    }
    if (!header.summary.isEmpty()) {
        bytes.append('\x01');
        bytes.append(header.summary);
    } else {
        bytes.append('\x00');
    }
    bytes.append(rowsDigest);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Seeds the hash with the previous link (or zeros), the preparation's id and the link's number;
// the rows' canonical bytes follow through add().
RecordChain::Link::Link(qint64 preparationId, qint64 seq, const QByteArray& previous) {
    QByteArray head = previous.size() == kHashBytes ? previous : QByteArray(kHashBytes, '\0');
    AppendBigEndian64(head, quint64(preparationId));
    AppendBigEndian64(head, quint64(seq));
    m_hash.addData(head);
}

// A 32-byte hash gives 64 lowercase hex digits, printed as 8 groups of 8 separated by single
// spaces.
QString RecordChain::Fingerprint(const QByteArray& hash) {
    const QByteArray hex = hash.toHex();
    QString text;
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += QString::fromLatin1(hex.mid(i, 8));
    }
    return text;
}

// Every space is removed wherever it stands, so an ungrouped string of 64 digits also parses;
// upper and lower case are both accepted, and any other count of digits gives an empty result.
QByteArray RecordChain::ParseFingerprint(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() != 2 * kHashBytes)
        return {};
    for (const QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return {};
    return QByteArray::fromHex(digits.toLatin1());
}
