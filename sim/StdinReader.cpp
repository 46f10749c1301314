/*
 * Reads standard input on a detached thread and delivers each line as a queued lineRead signal on
 * this object's thread. Lines are cut to kMaxLine bytes and lose their line endings. The shared
 * Mailbox ties the two together: once the destructor clears its target, the thread stops at its
 * next line.
 */
#include "sim/StdinReader.h"

#include <QMetaObject>
#include <cstdio>
#include <mutex>
#include <thread>

// May outlive the reader: the thread posts only while `target` is set, under the lock.
struct StdinReader::Mailbox {
    std::mutex mutex;
    StdinReader* target = nullptr;

    // The lock is held across the queueing, so the destructor cannot finish while a post is under
    // way. Returning false tells the thread to stop.
    bool post(const QString& line) {
        const std::lock_guard lock(mutex);
        if (!target)
            return false;
        StdinReader* reader = target;
        QMetaObject::invokeMethod(
            reader, [reader, line] { Q_EMIT reader->lineRead(line); }, Qt::QueuedConnection);
        return true;
    }
};

StdinReader::StdinReader(QObject* parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->target = this;
}

StdinReader::~StdinReader() {
    const std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->target = nullptr;
}

void StdinReader::start() {
    if (m_started)
        return;
    m_started = true;
    // Detached: a blocking read cannot be interrupted portably, and the process may end under it.
    std::thread([mailbox = m_mailbox] {
        QByteArray line;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, stdin)) {
            const QByteArray piece(chunk);
            const bool complete = piece.endsWith('\n');
            // A line longer than one 255-character chunk arrives in pieces; a 1500-byte line keeps
            // only its first 1024 bytes and drops the rest.
            if (line.size() < kMaxLine)
                line += piece.left(kMaxLine - line.size());
            if (!complete)
                continue;
            // Stripping both characters removes a "\r\n" ending as well.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            if (!mailbox->post(QString::fromLocal8Bit(line)))
                return;
            line.clear();
        }
        // A last line with no newline before end of input is still posted.
        if (!line.isEmpty())
            mailbox->post(QString::fromLocal8Bit(line));
    }).detach();
}
