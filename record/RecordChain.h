#pragma once

#include "record/RecordTypes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>

struct sqlite3_stmt;

// The chain that shows a record was changed after it was written. Every transaction of the
// writer adds, for each preparation it wrote rows of, one link: the SHA-256 over the previous
// link's hash, the preparation's id, the link's number and the canonical bytes of its new rows,
// samples in rowid order then events in id order. The canonical bytes of a row are its kind ('S'
// for a sample, 'E' for an event) followed by its stored values, each as SQLite holds it:
//   NULL     0x00
//   INTEGER  0x01, 8 bytes big-endian two's complement
//   REAL     0x02, the 8 bytes of the IEEE 754 binary64 value big-endian (-0.0 as 0.0; a NaN is
//            stored as NULL)
//   TEXT     0x03, the byte length in 4 bytes big-endian, the UTF-8 bytes
//   BLOB     0x04, the byte length in 4 bytes big-endian, the bytes
// A sample's values: t_ms, running, paused, phase, temperature, set_point, time_left_s, heater,
// stirrer, alarm_code, raw. An event's: t_ms, kind, detail, origin, author. The first link's
// previous hash is 32 zero bytes.
namespace RecordChain {

constexpr int kHashBytes = 32;

void AppendNull(QByteArray& out);
void AppendInteger(QByteArray& out, qint64 value);
void AppendReal(QByteArray& out, std::optional<double> value);
void AppendText(QByteArray& out, const QByteArray& utf8);
// A column of a row SQLite returned, by its storage class.
void AppendColumn(QByteArray& out, sqlite3_stmt* statement, int column);

// The sample as the writer binds it (`raw` its UTF-8 bytes).
void AppendSample(QByteArray& out, const SampleRow& row, const QByteArray& raw);
// The event as the writer binds it, with its texts' UTF-8 bytes.
void AppendEvent(QByteArray& out, qint64 timeMs, const QByteArray& kind, const QByteArray& detail,
                 const QByteArray& origin, const QByteArray& author);

// One link being computed.
class Link final {
public:
    Link(qint64 preparationId, qint64 seq, const QByteArray& previous);
    void add(const QByteArray& row) { m_hash.addData(row); }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// "3f2a9c1e 0b1d7a44 …": 64 hex digits in groups of 8, as the report and verify print it.
QString Fingerprint(const QByteArray& hash);

} // namespace RecordChain
