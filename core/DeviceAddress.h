#pragma once

#include "core/RefusalLog.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

// The one address the device speaks from. Everything that describes the device (status, names,
// phase parameters, firmware, settings, debug lines) is taken from it only, and from the
// registry's address for the device's name, which only the device itself could have put there.
// The first address heard is the device; another one takes its place only when the device has
// been silent for the hold time (a device given a new address by the network falls silent at the
// old one). Anyone else is dropped, counted, and said in the maintainer log at most once a minute
// per address. UI thread only.
class DeviceAddress final {
public:
    using Clock = std::chrono::steady_clock;
    // True when the address is the registry's address for the name of the device in use.
    using RegisteredCheck = std::function<bool(const QString&)>;

    enum class Verdict { Device, Moved, Stranger };
    // Three liveness ticks, when the console asks a silent device again for its name.
    static constexpr std::chrono::milliseconds kHold{15000};

    DeviceAddress(std::chrono::milliseconds hold, RegisteredCheck registered);

    // A datagram from `ip` at `now`; `mayMove` false for a message that may never move the
    // device by silence alone (a settings reply opens an editor in front of the operator).
    Verdict judge(const QString& ip, bool mayMove, Clock::time_point now);

    // The device's address; empty before anything was heard.
    const QString& address() const { return m_address; }
    bool isDevice(const QString& ip) const;
    // Datagrams dropped because they came from another address, and how often the device moved.
    std::uint64_t strangerDatagrams() const { return m_strangers; }
    std::uint64_t moves() const { return m_moves; }

private:
    std::chrono::milliseconds m_hold;
    RegisteredCheck m_registered;
    QString m_address;
    Clock::time_point m_lastHeard;
    std::uint64_t m_strangers = 0;
    std::uint64_t m_moves = 0;
    RefusalLog m_said;
};
