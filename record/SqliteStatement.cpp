/*
 * Owns one sqlite3_stmt and finalizes it on destruction, or when a move assignment replaces it. A
 * move leaves its source null, so only one object ever finalizes a handle. Text and blob binds use
 * SQLITE_TRANSIENT, so SQLite keeps its own copy and the caller's buffers may go before step().
 */
#include "record/SqliteStatement.h"

#include <sqlite3.h>
#include <utility>

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    // A move into itself would otherwise finalize the handle it is about to keep.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void SqliteStatement::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bind(int index, double value) {
    sqlite3_bind_double(m_statement, index, value);
}

void SqliteStatement::bind(int index, const QString& value) {
    // SQLite copies the text: the QString may go before the step.
    const QByteArray utf8 = value.toUtf8();
    // A null array maps to "" with length 0, so the column gets empty text rather than SQL NULL.
    sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                      SQLITE_TRANSIENT);
}

void SqliteStatement::bindText(int index, const QByteArray& utf8) {
    sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                      SQLITE_TRANSIENT);
}

void SqliteStatement::bindBlob(int index, const QByteArray& bytes) {
    sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, std::optional<double> value) {
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bind(int index, std::optional<qint64> value) {
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bindNull(int index) {
    sqlite3_bind_null(m_statement, index);
}

int SqliteStatement::step() {
    // An invalid statement answers SQLITE_MISUSE without calling SQLite, so callers check a single
    // result code.
    return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE;
}

void SqliteStatement::reset() {
    sqlite3_reset(m_statement);
    // Clearing the bindings sets every parameter back to NULL, so a parameter not bound again
    // before the next step is stored as NULL.
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The text pointer is fetched before the byte count, so the count is of the UTF-8 form; a NULL
    // column gives a null pointer and so a null QString.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column)) : QString();
}
