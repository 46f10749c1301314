/*
 * Tracks this process's resident set size. now reads the second field of /proc/self/statm and
 * multiplies it by the page size, giving 0 when the file is unreadable. A thread started by the
 * constructor keeps the highest reading about every millisecond; stop joins it once, adds a final
 * reading and returns the peak.
 */
#include "bench/ResidentMemory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

ResidentMemory::ResidentMemory()
    : m_peak(now()) {
    m_sampler = std::thread([this] {
        while (!m_stop) {
            m_peak = std::max(m_peak.load(), now());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

ResidentMemory::~ResidentMemory() {
    stop();
}

quint64 ResidentMemory::now() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? quint64(resident) * quint64(::sysconf(_SC_PAGESIZE)) : 0;
}

quint64 ResidentMemory::stop() {
    if (m_sampler.joinable()) {
        m_stop = true;
        m_sampler.join();
        m_peak = std::max(m_peak.load(), now());
    }
    return m_peak;
}
