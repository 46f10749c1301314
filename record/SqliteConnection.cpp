/*
 * Wraps one sqlite3 handle. Open creates it with the caller's flags plus SQLITE_OPEN_NOMUTEX and
 * turns on extended result codes. The other members run SQL on it, prepare SqliteStatement objects
 * and report its last error. Uri builds file: URIs to pass to Open as pathOrUri.
 */
#include "record/SqliteConnection.h"

#include <sqlite3.h>

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const QString& pathOrUri, int flags,
                                                         QString* error, int* code) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(pathOrUri.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
    }
    // On failure SQLite may still hand back a handle carrying the message; with no handle, the
    // open's own code and its generic text are used, and closing a null handle does nothing.
    const int extended = db ? sqlite3_extended_errcode(db) : opened;
    if (code)
        *code = extended;
    if (error)
        *error =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(opened));
    sqlite3_close_v2(db);
    return nullptr;
}

SqliteConnection::~SqliteConnection() {
    sqlite3_close_v2(m_db);
}

bool SqliteConnection::exec(const char* sql, QString* error) {
    char* message = nullptr;
    // The message comes from SQLite's allocator and is released with sqlite3_free, which also
    // accepts null.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = message ? QString::fromUtf8(message) : errorText();
    sqlite3_free(message);
    return false;
}

SqliteStatement SqliteConnection::prepare(const QString& sql) {
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement);
        return SqliteStatement();
    }
    return SqliteStatement(statement);
}

std::optional<qint64> SqliteConnection::scalar(const QString& sql) {
    SqliteStatement statement = prepare(sql);
    // A statement that could not be prepared steps to SQLITE_MISUSE, so a bad query also yields
    // nothing.
    if (statement.step() != SQLITE_ROW || statement.isNull(0))
        return std::nullopt;
    return statement.int64(0);
}

int SqliteConnection::errorCode() const {
    return sqlite3_extended_errcode(m_db);
}

QString SqliteConnection::errorText() const {
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

QString SqliteConnection::Uri(const QString& path, const QString& query) {
    // SQLite decodes %HH in a URI's path; '?' and '#' would end it, '%' would start an escape.
    QString encoded;
    for (const char c : path.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: "/d/a?b.db" gives "/d/a%3fb.db"; a non-ASCII character becomes one %hh per
        // UTF-8 byte, in lower-case hex.
        if (byte == '%' || byte == '?' || byte == '#' || byte < 0x20 || byte >= 0x7F)
            encoded += QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            encoded += QLatin1Char(c);
    }
    return QStringLiteral("file:") + encoded + QLatin1Char('?') + query;
}
