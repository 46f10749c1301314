#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

struct sqlite3_stmt;

// One prepared statement of a SqliteConnection, on SQLite's own interface: binds by position
// (from 1), steps, and reads columns (from 0). Moved, never copied; finalized when it goes. Used
// on its connection's thread only.
class SqliteStatement final {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* statement)
        : m_statement(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool valid() const { return m_statement != nullptr; }
    sqlite3_stmt* handle() const { return m_statement; }

    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString& value);       // a null QString is bound as ""
    void bindText(int index, const QByteArray& utf8); // likewise, the bytes as they are
    void bindBlob(int index, const QByteArray& bytes);
    void bind(int index, std::optional<double> value);
    void bind(int index, std::optional<qint64> value);
    void bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or the error's code.
    int step();
    // Ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};
