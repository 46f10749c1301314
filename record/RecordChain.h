#pragma once

#include "record/RecordTypes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>

struct sqlite3_stmt;

// The chain that shows a record was changed after it was written. Every transaction of the
// writer adds, for each preparation it wrote rows of or changed, one link of one chain that runs
// across the whole file: link n is the SHA-256 over
//   link n-1's hash (32 zero bytes for the first), n, the preparation's id, the link's number
//   within the preparation, how many samples and events it covers (each 8 bytes big-endian),
//   0x01 and the digest of the preparation's own fields when the transaction set them (else
//   0x00), 0x01 and the preparation's summary after the transaction (highest, alarms,
//   sample_count, last_ms: what its rows sum up to) for a preparation begun in this chain (else
//   0x00), and the digest of its new rows (SHA-256 over their canonical bytes, samples in rowid
//   order then events in id order).
// The fields' digest is the SHA-256 over 'P' and the preparation's columns in kFieldColumns'
// order. The canonical bytes of a row are its kind ('S' for a sample, 'E' for an event) followed
// by its stored values, each as SQLite holds it:
//   NULL     0x00
//   INTEGER  0x01, 8 bytes big-endian two's complement
//   REAL     0x02, the 8 bytes of the IEEE 754 binary64 value big-endian (-0.0 as 0.0; a NaN is
//            stored as NULL)
//   TEXT     0x03, the byte length in 4 bytes big-endian, the UTF-8 bytes
//   BLOB     0x04, the byte length in 4 bytes big-endian, the bytes
// A sample's values: t_ms, running, paused, phase, temperature, set_point, time_left_s, heater,
// stirrer, alarm_code, raw. An event's: t_ms, kind, detail, origin, author, written_ms, account,
// corrects, reason.
// The earlier chain (records of version 3) ran per preparation: link k = SHA-256 over link k-1's
// hash (zeros for the first), the preparation's id, k (8 bytes each) and the rows' canonical
// bytes, an event's values then only t_ms, kind, detail, origin and author. Its links are kept
// and checked as they were written.
namespace RecordChain {

constexpr int kHashBytes = 32;
constexpr int kEarlierEventValues = 5; // t_ms .. author
// The preparation's columns its fields' digest covers, in order: everything a report prints of
// it except the summary its rows sum up to, which every link carries instead.
inline constexpr const char* kFieldColumns =
    "id, name, kind, day, device_name, device_address, firmware, started_ms, ended_ms, "
    "utc_offset_s, set_point1, duration1_s, set_point2, duration2_s, outcome, "
    "chain_samples_from, chain_events_from, chain_unchained";
constexpr int kFieldCount = 18;
// The summary's columns, in order.
inline constexpr const char* kSummaryColumns = "highest, alarms, sample_count, last_ms";

void AppendNull(QByteArray& out);
void AppendInteger(QByteArray& out, qint64 value);
void AppendReal(QByteArray& out, std::optional<double> value);
void AppendText(QByteArray& out, const QByteArray& utf8);
// A column of a row SQLite returned, by its storage class.
void AppendColumn(QByteArray& out, sqlite3_stmt* statement, int column);

// The sample as the writer binds it (`raw` its UTF-8 bytes).
void AppendSample(QByteArray& out, const SampleRow& row, const QByteArray& raw);
// Who wrote an event by hand and when (a note, a correction, a signature); empty for what the
// console recorded as it happened.
struct Audit {
    std::optional<qint64> writtenMs;
    QByteArray account;             // the system account
    std::optional<qint64> corrects; // a correction: the id of the note it corrects
    QByteArray reason;              // a correction's reason; a signature's signed fingerprint
};

// The event as the writer binds it, with its texts' UTF-8 bytes.
void AppendEvent(QByteArray& out, qint64 timeMs, const QByteArray& kind, const QByteArray& detail,
                 const QByteArray& origin, const QByteArray& author, const Audit& audit = {});

// The fields' digest of a row whose first kFieldCount columns are kFieldColumns.
QByteArray FieldsDigest(sqlite3_stmt* statement);
// The summary's bytes: from columns of a row, or as the verifier counts it from the rows.
QByteArray SummaryBytes(sqlite3_stmt* statement, int firstColumn);
QByteArray SummaryBytes(std::optional<double> highest, qint64 alarms, qint64 samples,
                        std::optional<qint64> lastMs);

// A link of the chain across the file.
struct LinkHeader {
    QByteArray previous = {}; // link n-1's hash; empty for the first
    qint64 sequence = 0;      // n
    qint64 preparationId = 0;
    qint64 seq = 0; // within the preparation
    qint64 sampleRows = 0;
    qint64 eventRows = 0;
    QByteArray fields = {};  // the fields' digest, or empty
    QByteArray summary = {}; // the summary's bytes, or empty
};
QByteArray LinkHash(const LinkHeader& header, const QByteArray& rowsDigest);

// One link of the earlier chain being computed.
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
// The hash a fingerprint stands for, spaces allowed; empty when it is not one.
QByteArray ParseFingerprint(const QString& text);

} // namespace RecordChain
