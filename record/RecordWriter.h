#pragma once

#include "record/RecordTypes.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QThread;

// Writes the record on a thread of its own, through a connection of its own: whatever is handed
// over is written in one transaction as soon as the thread gets to it. A database that cannot be
// opened or written (an unwritable folder, a full disk) keeps what waits in memory, bounded: the
// oldest samples (and, far beyond, events) are dropped and counted, and the thread tries again
// every retry interval. Each change between writable and not is reported once, on the writer's
// thread. The destructor writes what is left and ends the thread.
class RecordWriter final {
public:
    struct Limits {
        std::size_t samples = 100000; // about 7 hours at 4 messages/s
        std::size_t events = 20000;
        int retryMs = 1000;
    };
    // writable false: the reason; writable true again: how many samples and events were dropped.
    using StatusChanged = std::function<void(bool writable, const QString& reason, qint64 dropped)>;

    RecordWriter(QString path, Limits limits, StatusChanged statusChanged);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Any thread; takes a lock for a moment and never waits for the disk.
    void submit(RecordBatch&& batch);
    // Blocks until everything submitted so far was written or failed (tests, shutdown).
    void drain();

    qint64 dropped() const { return m_dropped.load(); }
    qint64 transactions() const { return m_transactions.load(); }

private:
    void run();
    bool ensureOpen(QString* error);
    bool write(RecordBatch& batch, QString* error);
    void bound(RecordBatch& batch);

    const QString m_path;
    const Limits m_limits;
    const StatusChanged m_statusChanged;
    const QString m_connection;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    RecordBatch m_incoming; // guarded
    bool m_stop = false;    // guarded
    bool m_busy = false;    // guarded: a batch taken and not yet written or given up
    std::atomic<qint64> m_dropped{0};
    std::atomic<qint64> m_transactions{0};

    // The writer thread's own.
    RecordBatch m_backlog;
    std::map<qint64, qint64> m_ids; // the console's preparation keys → row ids
    bool m_open = false;
    bool m_failing = false;
    qint64 m_droppedReported = 0;

    std::unique_ptr<QThread> m_thread;
};
