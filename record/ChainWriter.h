#pragma once

#include "record/RecordChain.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <limits>
#include <map>

class SqliteConnection;

// The links of one transaction: told each row as it is bound (nothing is read back), and each
// preparation whose own fields it set, it adds to the chain across the file one link per
// preparation that got rows or fields, keeps the preparation's last link and the marks where its
// chain began, and moves the chain's head. Used inside the writer's transaction, which holds the
// write lock, so a note the history wrote meanwhile is already part of what it reads.
class ChainWriter final {
public:
    explicit ChainWriter(SqliteConnection& db);
    ChainWriter(const ChainWriter&) = delete;
    ChainWriter& operator=(const ChainWriter&) = delete;

    // The highest sample rowid and event id before this transaction's rows, and the chain's head.
    bool begin(QString* error);
    // A preparation whose own fields this transaction set (opened, completed, closed).
    bool fields(qint64 preparationId, qint64 timeMs);
    // A row of a preparation, in the order it is inserted.
    bool sample(qint64 preparationId, const SampleRow& row, const QByteArray& raw);
    bool event(qint64 preparationId, qint64 timeMs, const QByteArray& kind,
               const QByteArray& detail, const QByteArray& origin, const QByteArray& author,
               const RecordChain::Audit& audit = {});
    // The links stored, after every row was inserted and every field set.
    bool finish(QString* error);

    // After finish: the links this transaction added, by preparation (each one's fingerprint now),
    // and the chain's head.
    struct Added {
        qint64 sequence = 0;
        QByteArray hash;
    };
    const std::map<qint64, Added>& added() const { return m_added; }
    qint64 headSequence() const { return m_sequence; }
    const QByteArray& headHash() const { return m_previous; }

private:
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::max();
    struct Pending {
        qint64 seq = 0;
        qint64 firstMs = kNoTime;
        qint64 samples = 0;
        qint64 events = 0;
        bool fields = false;
        QCryptographicHash rows{QCryptographicHash::Sha256};
    };
    Pending* pending(qint64 preparationId);

    SqliteConnection& m_db;
    qint64 m_samplesFrom = 0;
    qint64 m_eventsFrom = 0;
    qint64 m_sequence = 0; // the head's number
    QByteArray m_previous; // the head's hash
    std::map<qint64, Pending> m_links;
    std::map<qint64, Added> m_added;
    qint64 m_lastId = 0;
    Pending* m_last = nullptr; // rows come in runs of one preparation
    QByteArray m_row;
    QString m_error;
};
