#pragma once

#include "record/RecordChain.h"

#include <QByteArray>
#include <QString>
#include <map>

class SqliteConnection;

// The links of one transaction: told each row as it is bound (nothing is read back), it adds to
// the chain one link per preparation that got rows, and keeps the preparation's last link and the
// marks where its chain began. Used inside the writer's transaction, which holds the write lock,
// so a note the history wrote meanwhile is already part of what it reads.
class ChainWriter final {
public:
    explicit ChainWriter(SqliteConnection& db);
    ChainWriter(const ChainWriter&) = delete;
    ChainWriter& operator=(const ChainWriter&) = delete;

    // The highest sample rowid and event id before this transaction's rows.
    bool begin(QString* error);
    // A row of a preparation, in the order it is inserted.
    bool sample(qint64 preparationId, const SampleRow& row, const QByteArray& raw);
    bool event(qint64 preparationId, qint64 timeMs, const QByteArray& kind,
               const QByteArray& detail, const QByteArray& origin, const QByteArray& author);
    // The links stored, after every row was inserted.
    bool finish(QString* error);

private:
    struct Pending {
        Pending(qint64 preparationId, qint64 seq, const QByteArray& previous, qint64 firstMs)
            : link(preparationId, seq, previous)
            , seq(seq)
            , firstMs(firstMs) {}
        RecordChain::Link link;
        qint64 seq;
        qint64 firstMs;
        qint64 samples = 0;
        qint64 events = 0;
    };
    Pending* pending(qint64 preparationId, qint64 timeMs);

    SqliteConnection& m_db;
    qint64 m_samplesFrom = 0;
    qint64 m_eventsFrom = 0;
    std::map<qint64, Pending> m_links;
    qint64 m_lastId = 0;
    Pending* m_last = nullptr; // rows come in runs of one preparation
    QByteArray m_row;
    QString m_error;
};
