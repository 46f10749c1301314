#pragma once

#include "record/RecordTypes.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The samples' insert, several rows per statement: a busy device gives thousands of samples a
// second, and a statement per row costs more than SQLite's insert itself. Used inside the
// writer's transaction, on the writer's thread.
class SampleInserter final {
public:
    static constexpr int kRowsPerStatement = 32;

    explicit SampleInserter(sqlite3* db);
    ~SampleInserter();
    SampleInserter(const SampleInserter&) = delete;
    SampleInserter& operator=(const SampleInserter&) = delete;

    // Queues a row, which must live until finish(), with its message's UTF-8 bytes (the bytes the
    // chain hashed); full statements are inserted as they fill. False, with the reason in
    // error(), when a statement could not be prepared or inserted.
    bool add(qint64 preparationId, const SampleRow& row, QByteArray raw);
    // Inserts the rows still queued.
    bool finish();
    QString error() const { return m_error; }

private:
    bool insert(int rows);
    sqlite3_stmt* statement(int rows);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_full = nullptr; // kRowsPerStatement rows
    struct Queued {
        qint64 preparationId;
        const SampleRow* row;
        QByteArray raw;
    };
    std::vector<Queued> m_queued;
    QString m_error;
};
