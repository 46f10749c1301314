#pragma once

#include "record/SqliteStatement.h"

#include <QString>
#include <memory>

struct sqlite3;

// A connection to one SQLite file on SQLite's own interface, which gives what the record needs
// and Qt SQL does not: opening without following a symbolic link, read-only and immutable
// opening through a URI, the online backup, and the error codes that tell a damaged file, a file
// that is not a database and a full disk apart. Closed when it goes. One thread at a time.
class SqliteConnection final {
public:
    // `flags` are sqlite3_open_v2's (SQLITE_OPEN_*). Null with the reason in `error`, and in
    // `code` SQLite's extended result code, when the file cannot be opened.
    static std::unique_ptr<SqliteConnection> Open(const QString& pathOrUri, int flags,
                                                  QString* error, int* code = nullptr);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }

    // Runs statements that return no rows; false with the reason in `error`.
    bool exec(const char* sql, QString* error);
    // An invalid statement when it cannot be prepared (see errorText()).
    SqliteStatement prepare(const QString& sql);
    // A single integer from a query, or nothing when it fails or returns no row.
    std::optional<qint64> scalar(const QString& sql);

    int errorCode() const; // extended result code of the last call that failed
    QString errorText() const;

    // file:<path>?<query> with the path percent-encoded as SQLite's URIs want it.
    static QString Uri(const QString& path, const QString& query);

private:
    explicit SqliteConnection(sqlite3* db)
        : m_db(db) {}
    sqlite3* m_db = nullptr;
};
