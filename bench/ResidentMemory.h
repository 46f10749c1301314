#pragma once

#include <QtGlobal>
#include <atomic>
#include <thread>

// This process's resident memory, now and at its highest over a span: what a server that holds
// file data per download would show. Linux only (/proc/self/statm).
class ResidentMemory final {
public:
    // Starts sampling every millisecond on a thread of its own.
    ResidentMemory();
    ~ResidentMemory();
    ResidentMemory(const ResidentMemory&) = delete;
    ResidentMemory& operator=(const ResidentMemory&) = delete;

    static quint64 now();
    // The highest sample since construction; stops sampling.
    quint64 stop();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_peak{0};
    std::thread m_sampler;
};
