/*
 * Recomputes chain hashes from the rows as they are stored now and compares them with the stored
 * ones. For one preparation, Check calls Run, which reads the head fields and the links in order,
 * streams samples and events through two Rows cursors in key order, and gives each row to the
 * first link whose bound covers it. Run rehashes each link in either the version 3 per-preparation
 * form or the file-wide form, and keeps only the first discrepancy. CheckFile calls RunFile to
 * check the file-wide numbering, the head row and orphaned links. Both open one read transaction
 * when none is open.
 */
#include "record/ChainVerifier.h"

#include "record/RecordChain.h"
#include "record/RecordTypes.h"
#include "record/SqliteConnection.h"

#include <QCryptographicHash>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

namespace {

// One row of the chain table. A link covers the rows whose keys reach up to samplesUpto and
// eventsUpto, and sampleRows plus eventRows is how many rows it should find.
struct StoredLink {
    qint64 seq = 0;
    qint64 samplesUpto = 0;
    qint64 eventsUpto = 0;
    qint64 sampleRows = 0;
    qint64 eventRows = 0;
    qint64 firstMs = 0;
    QByteArray hash;
    std::optional<qint64> sequence; // across the file; none for a link of the earlier chain
    QByteArray fields;
};

// Copies the bytes so the result outlives the statement's next step; a NULL column gives an empty
// array.
QByteArray Blob(const SqliteStatement& row, int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(row.handle(), column));
    return QByteArray(data, sqlite3_column_bytes(row.handle(), column));
}

// The rows of one table of a preparation, in the order the writer inserted them, read as they
// come: a cursor the links take their rows from.
class Rows final {
public:
    // The cursor steps once here so the first row is ready; a statement that failed to prepare
    // leaves the cursor in SQLITE_ERROR, which failed() reports.
    Rows(SqliteConnection& db, const QString& sql, qint64 preparationId, char kind)
        : m_statement(db.prepare(sql))
        , m_kind(kind) {
        if (m_statement.valid())
            m_statement.bind(1, preparationId);
        advance();
    }
    bool failed() const { return m_state != SQLITE_ROW && m_state != SQLITE_DONE; }
    bool more() const { return m_state == SQLITE_ROW; }
    qint64 key() const { return m_statement.int64(0); }
    qint64 timeMs() const { return m_statement.int64(1); }
    const SqliteStatement& row() const { return m_statement; }
    // The current row's canonical bytes: its values after its key, at most `values` of them.
    void append(QByteArray& out, int values) const {
        out.append(m_kind);
        // Column 0 is the key and is skipped; e.g. with values 4 on the 12-column samples query,
        // columns 1–4 are appended. The leading kind letter keeps a sample and an event with equal
        // values apart.
        const int columns = std::min(sqlite3_column_count(m_statement.handle()), values + 1);
        for (int c = 1; c < columns; ++c)
            RecordChain::AppendColumn(out, m_statement.handle(), c);
    }
    void advance() { m_state = m_statement.valid() ? m_statement.step() : SQLITE_ERROR; }

private:
    SqliteStatement m_statement;
    char m_kind;
    int m_state = SQLITE_DONE;
};

// The summary the rows give, counted again as the writer counts it.
struct Counted {
    qint64 samples = 0;
    std::optional<double> highest;
    qint64 alarms = 0;
    std::optional<qint64> lastMs;
};

// Runs inside the caller's read transaction, so links and rows come from one state of the file.
std::optional<ChainCheck> Run(SqliteConnection& db, int version, qint64 id, QString* error) {
    auto failed = [&]() -> std::optional<ChainCheck> {
        if (error)
            *error = db.errorText();
        return std::nullopt;
    };
    // Version 4 adds the file-wide chain, with link numbers across the file, fields and a summary;
    // for older files these columns are selected as NULL or 0.
    const bool fileChain = version >= 4;
    ChainCheck check;
    SqliteStatement head = db.prepare(
        QStringLiteral("SELECT chain_samples_from, chain_events_from, chain_seq, chain_hash, "
                       "COALESCE(last_ms, started_ms), started_ms, ") +
        (fileChain ? QStringLiteral("chain_unchained, highest, alarms, sample_count, last_ms")
                   : QStringLiteral("0, NULL, NULL, NULL, NULL")) +
        QStringLiteral(" FROM preparations WHERE id = ?"));
    head.bind(1, id);
    // An unknown id also ends here and is treated as a failure.
    if (head.step() != SQLITE_ROW)
        return failed();
    const qint64 samplesFrom = head.isNull(0) ? 0 : head.int64(0);
    const qint64 eventsFrom = head.isNull(1) ? 0 : head.int64(1);
    const qint64 summarySeq = head.isNull(2) ? 0 : head.int64(2); // 0: no chain
    const QByteArray summaryHash = Blob(head, 3);
    const qint64 lastMs = head.int64(4);
    const qint64 startedMs = head.int64(5);
    const bool bornChained = head.isNull(6); // not there when the record got the file's chain
    // expectedUnchained is the number of rows the preparation says were written before its chain
    // began; it is 0 for a preparation born chained.
    const qint64 expectedUnchained = bornChained ? 0 : head.int64(6);

    // Only the first finding is kept: later ones neither move fromMs nor replace the reason.
    auto note = [&](qint64 atMs, const QString& reason) {
        if (check.state == ChainCheck::State::Altered)
            return;
        check.state = ChainCheck::State::Altered;
        check.fromMs = atMs;
        check.reason = reason;
    };

    std::vector<StoredLink> links;
    SqliteStatement chain = db.prepare(
        QStringLiteral("SELECT seq, samples_upto, events_upto, sample_rows, event_rows, first_ms, "
                       "hash, ") +
        (fileChain ? QStringLiteral("gseq, fields") : QStringLiteral("NULL, NULL")) +
        QStringLiteral(" FROM chain WHERE preparation_id = ? ORDER BY seq"));
    chain.bind(1, id);
    int stepped = SQLITE_ERROR;
    while (chain.valid() && (stepped = chain.step()) == SQLITE_ROW) {
        StoredLink link{chain.int64(0), chain.int64(1), chain.int64(2),
                        chain.int64(3), chain.int64(4), chain.int64(5),
                        Blob(chain, 6), std::nullopt,   Blob(chain, 8)};
        if (!chain.isNull(7))
            link.sequence = chain.int64(7);
        links.push_back(std::move(link));
    }
    // stepped stays SQLITE_ERROR when the statement never prepared, so that case fails too.
    if (stepped != SQLITE_DONE)
        return failed();
    // With no links, a stored head link means the links were deleted, a version 4 preparation born
    // chained should have had links, and anything else predates the chain and stays Unverifiable.
    if (links.empty()) {
        if (summarySeq > 0)
            note(lastMs, QStringLiteral("catena eliminata"));
        else if (fileChain && bornChained)
            note(startedMs, QStringLiteral("preparazione aggiunta fuori dalla catena"));
        return check; // else recorded before the chain
    }

    // The fields as they are now, for the last link that carries them.
    QByteArray fieldsNow;
    // Current fields are compared only at the last file-chain link that stored fields; earlier
    // links hash the fields they stored.
    std::optional<std::size_t> lastFields;
    for (std::size_t k = 0; k < links.size(); ++k)
        if (links[k].sequence && !links[k].fields.isEmpty())
            lastFields = k;
    if (lastFields) {
        SqliteStatement fields =
            db.prepare(QStringLiteral("SELECT ") + QLatin1String(RecordChain::kFieldColumns) +
                       QStringLiteral(" FROM preparations WHERE id = ?"));
        fields.bind(1, id);
        if (fields.step() != SQLITE_ROW)
            return failed();
        fieldsNow = RecordChain::FieldsDigest(fields.handle());
    }
    // Needed when a link's predecessor across the file is not this preparation's previous link,
    // e.g. its link 41 following another preparation's link 40.
    SqliteStatement before = db.prepare(QStringLiteral("SELECT hash FROM chain WHERE gseq = ?"));

    Rows samples(db,
                 QStringLiteral("SELECT rowid, t_ms, running, paused, phase, temperature, "
                                "set_point, time_left_s, heater, stirrer, alarm_code, raw FROM "
                                "samples WHERE preparation_id = ? ORDER BY rowid"),
                 id, 'S');
    Rows events(
        db,
        QStringLiteral("SELECT id, t_ms, kind, detail, origin, author") +
            (fileChain ? QStringLiteral(", written_ms, account, corrects, reason") : QString()) +
            QStringLiteral(" FROM events WHERE preparation_id = ? ORDER BY id"),
        id, 'E');
    if (samples.failed() || events.failed())
        return failed();
    Counted counted;
    auto count = [&](const Rows& rows, bool isSample) {
        const SqliteStatement& row = rows.row();
        if (isSample) {
            ++counted.samples;
            if (!row.isNull(5) && (!counted.highest || row.real(5) > *counted.highest))
                counted.highest = row.real(5);
        } else if (row.text(2) == EventKind::AlarmRaised) {
            ++counted.alarms;
        }
        // What a person wrote afterwards does not move the run's last moment.
        if ((isSample || !fileChain || row.isNull(6)) &&
            (!counted.lastMs || rows.timeMs() > *counted.lastMs))
            counted.lastMs = rows.timeMs();
    };
    // Rows written before the chain began: nothing to check them against.
    std::optional<qint64> chainedFrom;
    std::optional<qint64> firstUnchainedMs;
    // Rows with keys up to the chain's starting keys go into the recount but are hashed by no
    // link.
    for (Rows* rows : {&samples, &events}) {
        const qint64 from = rows == &samples ? samplesFrom : eventsFrom;
        while (rows->more() && rows->key() <= from) {
            ++check.unchained;
            firstUnchainedMs = std::min(firstUnchainedMs.value_or(rows->timeMs()), rows->timeMs());
            count(*rows, rows == &samples);
            rows->advance();
        }
    }
    // E.g. the preparation recorded 2 rows before its chain: finding 3 means rows were added,
    // finding 1 means rows were deleted.
    if (fileChain && check.unchained != expectedUnchained)
        note(firstUnchainedMs.value_or(startedMs),
             check.unchained > expectedUnchained
                 ? QStringLiteral("righe aggiunte prima dell'inizio della catena")
                 : QStringLiteral("righe eliminate prima dell'inizio della catena"));

    QByteArray previousLocal; // the earlier chain's
    QByteArray previous;      // the last link computed, of this preparation
    std::optional<qint64> previousSequence;
    QByteArray row;
    row.reserve(256);
    bool allEarlier = true;
    for (std::size_t k = 0; k < links.size(); ++k) {
        const StoredLink& link = links[k];
        // Links are numbered 1, 2, 3… within a preparation, so a gap means a link row is gone;
        // checking goes on with the next link.
        if (link.seq != qint64(k) + 1)
            note(link.firstMs, QStringLiteral("anello della catena mancante"));
        const bool earlier = !link.sequence;
        allEarlier = allEarlier && earlier;
        std::optional<RecordChain::Link> earlierLink;
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (earlier)
            earlierLink.emplace(id, link.seq, previousLocal);
        qint64 found[2] = {0, 0};
        // Each cursor advances only through the rows this link covers, so every row is read once
        // and lands in the first link whose bound reaches its key.
        for (Rows* rows : {&samples, &events}) {
            const bool isSample = rows == &samples;
            const qint64 upto = isSample ? link.samplesUpto : link.eventsUpto;
            while (rows->more() && rows->key() <= upto) {
                row.clear();
                // Events of an earlier-chain link hash at most RecordChain::kEarlierEventValues
                // values; every other row takes all the columns of its query, since 64 exceeds
                // their count.
                rows->append(row, earlier && !isSample ? RecordChain::kEarlierEventValues : 64);
                if (earlier)
                    earlierLink->add(row);
                else
                    digest.addData(row);
                count(*rows, isSample);
                ++found[isSample ? 0 : 1];
                rows->advance();
            }
            if (rows->failed())
                return failed();
        }
        QByteArray hash;
        if (earlier) {
            hash = earlierLink->result();
            previousLocal = hash;
        } else {
            RecordChain::LinkHeader header{QByteArray(), *link.sequence, id,         link.seq,
                                           found[0],     found[1],       link.fields};
            // Link 1 of the file has no predecessor and hashes with an empty previous hash.
            if (*link.sequence > 1) {
                // When the link just recomputed directly precedes this one, its recomputed hash is
                // chained, so a change earlier in this preparation carries forward; otherwise the
                // stored hash is read.
                if (previousSequence && *previousSequence == *link.sequence - 1) {
                    header.previous = previous;
                } else {
                    before.reset();
                    before.bind(1, *link.sequence - 1);
                    const int got = before.step();
                    if (got == SQLITE_ROW)
                        header.previous = Blob(before, 0);
                    else if (got == SQLITE_DONE)
                        note(link.firstMs,
                             QStringLiteral("anello precedente della catena mancante"));
                    else
                        return failed();
                }
            }
            // The hash uses the current fields, so changed fields also yield a different lastHash,
            // not only the note.
            if (lastFields && k == *lastFields) {
                if (fieldsNow != link.fields)
                    note(startedMs, QStringLiteral("dati della preparazione modificati"));
                header.fields = fieldsNow;
            }
            // The summary as the rows sum it up, and as the record keeps it after the last link.
            if (bornChained) {
                // Each link hashes the running totals counted so far; the last link hashes the
                // summary the preparation keeps, once that summary has been compared with the
                // recount.
                header.summary = RecordChain::SummaryBytes(counted.highest, counted.alarms,
                                                           counted.samples, counted.lastMs);
                if (k + 1 == links.size()) {
                    const QByteArray kept = RecordChain::SummaryBytes(head.handle(), 7);
                    if (kept != header.summary)
                        note(startedMs, QStringLiteral("riepilogo della preparazione modificato"));
                    header.summary = kept;
                }
            }
            hash = RecordChain::LinkHash(header, digest.result());
            previousSequence = link.sequence;
        }
        // Counts are compared before hashes, so an added or removed row is named as such rather
        // than as changed values; e.g. expecting 10 and finding 9 gives "righe eliminate".
        const qint64 expected = link.sampleRows + link.eventRows;
        const qint64 total = found[0] + found[1];
        if (total < expected)
            note(link.firstMs, QStringLiteral("righe eliminate"));
        else if (total > expected)
            note(link.firstMs, QStringLiteral("righe aggiunte"));
        else if (hash != link.hash)
            note(link.firstMs, QStringLiteral("valori modificati"));
        // The first moment of the first link that covers a row; it becomes fromMs when rows
        // predate the chain.
        if (!chainedFrom && total > 0)
            chainedFrom = link.firstMs;
        // The recomputed hash rather than the stored one, so lastHash reflects the rows as they
        // are now.
        previous = hash;
    }
    // Rows beyond the last link were not written by the writer.
    std::optional<qint64> extra;
    // Rows still left in either cursor have keys past the last link's bounds; the earliest of
    // their times is reported.
    for (Rows* rows : {&samples, &events})
        if (rows->more())
            extra = extra ? std::min(*extra, rows->timeMs()) : rows->timeMs();
    if (extra)
        note(*extra, QStringLiteral("righe aggiunte fuori dalla catena"));
    // The preparation's stored head must name its last stored link; a difference means links were
    // cut from the end.
    if (summarySeq != links.back().seq || summaryHash != links.back().hash)
        note(lastMs, QStringLiteral("ultimi anelli della catena eliminati"));
    check.links = qint64(links.size());
    check.lastHash = previous;
    check.earlierChain = allEarlier;
    if (check.state == ChainCheck::State::Altered)
        return check;
    check.state = ChainCheck::State::Intact;
    if (check.unchained > 0)
        check.fromMs = chainedFrom;
    return check;
}

} // namespace

std::optional<ChainCheck> ChainVerifier::Check(SqliteConnection& db, int version,
                                               qint64 preparationId, QString* error) {
    // Files before version 3 have no chain, so the result is the default Unverifiable check.
    if (version < 3)
        return ChainCheck{};
    // One read transaction: a console writing beside adds rows and their links after it.
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    // A transaction is begun and committed here only when none is open, so a transaction the
    // caller holds is left to the caller.
    if (own && !db.exec("BEGIN", error))
        return std::nullopt;
    auto result = Run(db, version, preparationId, error);
    if (own)
        db.exec("COMMIT", nullptr);
    return result;
}

namespace {

// Three independent passes add findings: gaps in the file-wide link numbers, the chain_head row
// against the last link, and links whose preparation no longer exists.
std::optional<std::vector<ChainVerifier::Finding>> RunFile(SqliteConnection& db, QString* error) {
    using Finding = ChainVerifier::Finding;
    auto failed = [&]() -> std::optional<std::vector<Finding>> {
        if (error)
            *error = db.errorText();
        return std::nullopt;
    };
    std::vector<Finding> findings;
    SqliteStatement links = db.prepare(QStringLiteral(
        "SELECT gseq, preparation_id, first_ms, hash FROM chain WHERE gseq IS NOT NULL "
        "ORDER BY gseq"));
    qint64 expected = 1;
    qint64 lastMs = 0;
    QByteArray lastHash;
    int stepped = SQLITE_ERROR;
    while (links.valid() && (stepped = links.step()) == SQLITE_ROW) {
        const qint64 sequence = links.int64(0);
        // E.g. link 10 following link 7 gives one finding for links 8–9, attributed to the
        // preparation and time of link 10.
        if (sequence != expected)
            findings.push_back(
                Finding{links.int64(1), links.int64(2),
                        sequence - expected == 1
                            ? QStringLiteral("anello %1 della catena del registro mancante "
                                             "(righe o preparazioni eliminate)")
                                  .arg(expected)
                            : QStringLiteral("anelli %1–%2 della catena del registro mancanti "
                                             "(righe o preparazioni eliminate)")
                                  .arg(expected)
                                  .arg(sequence - 1)});
        expected = sequence + 1;
        lastMs = links.int64(2);
        lastHash = Blob(links, 3);
    }
    if (stepped != SQLITE_DONE)
        return failed();
    // last is the highest link number seen, or 0 when no link has one.
    const qint64 last = expected - 1;
    SqliteStatement head = db.prepare(QStringLiteral("SELECT gseq, hash FROM chain_head"));
    std::vector<std::pair<qint64, QByteArray>> heads;
    while (head.valid() && (stepped = head.step()) == SQLITE_ROW)
        heads.emplace_back(head.int64(0), Blob(head, 1));
    if (stepped != SQLITE_DONE)
        return failed();
    // A file with no links and no head has nothing to compare; otherwise exactly one head is
    // expected. A head beyond the last link means the end was cut, e.g. head 50 with last link 47
    // reports 3 links; any other difference is a mismatch.
    if (last > 0 || !heads.empty()) {
        if (heads.size() != 1)
            findings.push_back(
                Finding{0, lastMs, QStringLiteral("testa della catena del registro mancante")});
        else if (heads.front().first > last)
            findings.push_back(Finding{
                0, lastMs,
                QStringLiteral("ultimi %1 anelli della catena del registro eliminati (fine del "
                               "registro tagliata)")
                    .arg(heads.front().first - last)});
        else if (heads.front().first != last || heads.front().second != lastHash)
            findings.push_back(Finding{
                0, lastMs, QStringLiteral("testa della catena del registro non corrispondente")});
    }
    // Links of a deleted preparation stay in the chain table; each such preparation is reported
    // once, at the time of its earliest link.
    SqliteStatement orphans = db.prepare(QStringLiteral(
        "SELECT preparation_id, MIN(first_ms) FROM chain WHERE preparation_id NOT IN (SELECT id "
        "FROM preparations) GROUP BY preparation_id ORDER BY preparation_id"));
    while (orphans.valid() && (stepped = orphans.step()) == SQLITE_ROW)
        findings.push_back(Finding{
            orphans.int64(0), orphans.int64(1),
            QStringLiteral("preparazione %1 eliminata dal registro").arg(orphans.int64(0))});
    if (stepped != SQLITE_DONE)
        return failed();
    return findings;
}

} // namespace

std::optional<std::vector<ChainVerifier::Finding>>
ChainVerifier::CheckFile(SqliteConnection& db, int version, QString* error) {
    // The file-wide chain begins with version 4, so older files yield no findings.
    if (version < 4)
        return std::vector<Finding>{};
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    if (own && !db.exec("BEGIN", error))
        return std::nullopt;
    auto result = RunFile(db, error);
    if (own)
        db.exec("COMMIT", nullptr);
    return result;
}
