#pragma once

#include "record/RecordTypes.h"
#include "record/WritabilityReport.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;
class SqliteConnection;

// Writes the record on a thread of its own, through a connection of its own: whatever is handed
// over is written in one transaction as soon as the thread gets to it. A database that cannot be
// opened or written (an unwritable folder, a full disk, a symbolic link where the file should be)
// keeps what waits in memory, bounded: the oldest samples (and, far beyond, events) are dropped
// and counted, and the thread tries again every retry interval. What the operator is told about
// it follows WritabilityReport, on the writer's thread. The destructor writes what is left and
// ends the thread.
class RecordWriter final {
public:
    struct Limits {
        std::size_t samples = 100000; // about 7 hours at 4 messages/s
        std::size_t events = 20000;
        int retryMs = 1000;
        int anchorMs = 5 * 60 * 1000; // the chain's head told at most this often
    };
    // The line for the operator log, called on the writer's thread.
    using Report = std::function<void(const QString& line)>;
    // What tests put in the place of the steady clock and of the disk's failures: `fault`
    // returns a reason to fail the next write with, or an empty text to let it go to the disk.
    struct Hooks {
        std::function<qint64()> clockMs;
        std::function<QString()> fault;
    };

    // A named preparation no console closed.
    struct UnfinishedRow {
        qint64 id = 0;
        QString name;
        QString deviceName;
        QString deviceAddress;
        qint64 startedMs = 0;
        qint64 lastMs = 0; // its last sample or event, or its start
    };
    // What the record held when the writer first opened it.
    struct Startup {
        qint64 lastId = 0;                     // the highest preparation id so far
        std::vector<UnfinishedRow> unfinished; // oldest first
        std::optional<qint32> lastAlarmCode;   // the newest status message's alarm bits
    };

    // A link of the chain to keep outside the file (see ChainAnchors): a preparation's fingerprint
    // once its end is written, and the chain's head every Limits::anchorMs while rows are written.
    struct Anchor {
        qint64 preparationId = 0;
        qint64 sequence = 0;
        QByteArray hash;
        bool ended = false; // the preparation's fingerprint at its end, else the chain's head
    };
    using Anchored = std::function<void(const Anchor&)>; // on the writer's thread

    RecordWriter(QString path, Limits limits, Report report, Hooks hooks = {},
                 Anchored anchored = {});
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Any thread; takes a lock for a moment and never waits for the disk.
    void submit(RecordBatch&& batch);
    // Blocks until everything submitted so far was written or failed (tests, shutdown).
    void drain();
    // What the record held when the thread first opened it; waits at most `wait` for the thread
    // to get there, and gives nothing when the record could not be opened by then.
    std::optional<Startup> startup(std::chrono::milliseconds wait);

    qint64 dropped() const { return m_dropped.load(); }
    qint64 transactions() const { return m_transactions.load(); }
    qint64 failures() const { return m_failures.load(); }

private:
    void run();
    bool ensureOpen(QString* error);
    void readStartup();
    bool write(RecordBatch& batch, QString* error);
    void bound(RecordBatch& batch);
    qint64 nowMs() const;

    const QString m_path;
    const Limits m_limits;
    const Report m_report;
    const Hooks m_hooks;
    const Anchored m_anchored;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    RecordBatch m_incoming;           // guarded
    bool m_stop = false;              // guarded
    bool m_busy = false;              // guarded: a batch taken and not yet written or given up
    bool m_startupRead = false;       // guarded
    std::optional<Startup> m_startup; // guarded
    std::atomic<qint64> m_dropped{0};
    std::atomic<qint64> m_transactions{0};
    std::atomic<qint64> m_failures{0};

    // The writer thread's own.
    RecordBatch m_backlog;
    std::map<qint64, qint64> m_ids; // the console's negative keys → row ids
    std::unique_ptr<SqliteConnection> m_db;
    WritabilityReport m_writability;
    std::optional<qint64> m_lastHeadAnchorMs;

    std::unique_ptr<QThread> m_thread;
};
