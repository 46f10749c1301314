#pragma once

#include <QString>
#include <QtGlobal>
#include <thread>
#include <vector>

// The reference beside the firmware server: the same file pushed over loopback TCP with nothing
// but a read and a write per chunk. No request, no headers: a client connects and reads to the
// end (LoopbackDownload::ReadToEnd). A fixed set of threads each serve one connection at a time,
// reading the file anew per connection in chunks of the server's size. Linux only.
class PlainCopy final {
public:
    PlainCopy(QString path, std::size_t chunkSize, int threads);
    ~PlainCopy();
    PlainCopy(const PlainCopy&) = delete;
    PlainCopy& operator=(const PlainCopy&) = delete;

    quint16 port() const { return m_port; }

private:
    void serveConnections() const;
    void serve(int connection) const;

    QString m_path;
    std::size_t m_chunkSize;
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<std::thread> m_threads;
};
