#pragma once

#include "record/RecordTypes.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// Reads the record for the history window, the exports and the replay, through a connection of
// its own (beside a console that writes: the WAL journal lets both go on). An older schema is
// migrated when the file can be written. One thread: the one that created it.
class RecordReader final {
public:
    explicit RecordReader(const QString& path);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }

    // Newest first; a name filter matches anywhere, in any case; dates are local start days.
    QList<PreparationSummary> list(const QString& nameFilter = QString(), QDate from = QDate(),
                                   QDate to = QDate()) const;
    std::optional<PreparationSummary> preparation(qint64 id) const;
    // The newest preparation of that exact name started on or after `from`; else, for digits, the
    // preparation of that id.
    std::optional<PreparationSummary> find(const QString& nameOrId, QDate from = QDate()) const;

    // In time order; `key` is the preparation's id. Without raw texts the chart reads less.
    std::vector<SampleRow> samples(qint64 id, bool withRaw = true) const;
    std::vector<EventRow> events(qint64 id) const;

private:
    QList<PreparationSummary> query(const QString& where, const QVariantList& values) const;

    QString m_connection;
    bool m_open = false;
    QString m_error;
};
