#pragma once

#include "record/ChainAnchors.h"
#include "record/ChainVerifier.h"
#include "record/RecordTypes.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SqliteConnection;

// Reads the record for the history window, the exports, the backup and the replay, through a
// read-only connection of its own (beside a console that writes: the WAL journal lets both go
// on). It never creates, migrates or writes the file; a record of the first version is read as
// it is. A read that fails is a failure, never a shorter answer. One thread: the one that
// created it.
class RecordReader final {
public:
    explicit RecordReader(const QString& path);
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    // Newest first; a name filter matches anywhere, in any case; dates are the local days where
    // the preparations were recorded. Empty, with the reason in `error`, when the list cannot be
    // read.
    QList<PreparationSummary> list(const QString& nameFilter = QString(), QDate from = QDate(),
                                   QDate to = QDate(), QString* error = nullptr) const;
    std::optional<PreparationSummary> preparation(qint64 id) const;
    // Every preparation of that exact name started on or after `from`, newest first; else, for
    // digits, the preparation of that id.
    QList<PreparationSummary> matches(const QString& nameOrId, QDate from = QDate()) const;
    // The newest of matches().
    std::optional<PreparationSummary> find(const QString& nameOrId, QDate from = QDate()) const;

    // In time order; `key` is the preparation's id. Without raw texts the chart reads less. Empty,
    // with the reason in `error`, when a read fails.
    // `fromMs`: only the samples from that time on (a running preparation read again).
    std::vector<SampleRow> samples(qint64 id, bool withRaw = true, QString* error = nullptr,
                                   std::optional<qint64> fromMs = std::nullopt) const;
    std::vector<EventRow> events(qint64 id, QString* error = nullptr) const;
    // Every preparation's signatures, oldest first, by preparation id (one read of the events).
    std::map<qint64, std::vector<EventRow>> signatures(QString* error = nullptr) const;

    // The preparation, its samples and its events, read at one moment; nothing, with the reason
    // in `error`, when a read fails or the samples read are not as many as the record counted
    // (pages of a damaged file lost).
    std::optional<RecordedRun> run(qint64 id, bool withRaw, QString* error) const;

    // The preparation's chain recomputed from its rows as stored now; nothing, with the reason in
    // `error`, when a read fails.
    std::optional<ChainCheck> verify(qint64 id, QString* error = nullptr) const;
    // The chain across the file beyond each preparation (see ChainVerifier::CheckFile).
    std::optional<std::vector<ChainVerifier::Finding>> verifyFile(QString* error = nullptr) const;
    // The anchors the record no longer matches (see ChainAnchors::Check).
    std::optional<std::vector<ChainAnchors::Mismatch>>
    checkAnchors(const std::vector<ChainAnchors::Anchor>& anchors, QString* error = nullptr) const;
    int version() const { return m_version; }
    // The chain across the file's last link: its number and hash; none before it has one.
    std::optional<std::pair<qint64, QByteArray>> chainHead() const;

private:
    QList<PreparationSummary> query(const QString& where, const QList<QVariant>& values,
                                    QString* error) const;
    QString failure(const QString& what) const;

    QString m_path;
    std::unique_ptr<SqliteConnection> m_db;
    int m_version = 0;
    QString m_error;
};
