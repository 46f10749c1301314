/*
 * Decides, for each datagram, whether its sender is the device: the current address, a move to a
 * new one, or a stranger. judge keeps the address and the time it was last heard, while isDevice
 * only reads the address and the registry check. Strangers are counted and reported through a
 * refusal log that holds back repeats.
 */
#include "core/DeviceAddress.h"

#include "core/LogCategories.h"

DeviceAddress::DeviceAddress(std::chrono::milliseconds hold, RegisteredCheck registered)
    : m_hold(hold)
    , m_registered(std::move(registered))
    , m_said(std::chrono::minutes(1), 1024) {}

bool DeviceAddress::isDevice(const QString& ip) const {
    if (ip.isEmpty())
        return false;
    return ip == m_address || (m_registered && m_registered(ip));
}

DeviceAddress::Verdict DeviceAddress::judge(const QString& ip, bool mayMove,
                                            Clock::time_point now) {
    if (!m_address.isEmpty() && ip == m_address) {
        m_lastHeard = now;
        return Verdict::Device;
    }
    // With the 15 s hold, a device last heard at 100000 ms and another address at 115000 ms gives
    // 15000 >= 15000, so the device counts as silent and may move.
    const bool silent = m_address.isEmpty() || now - m_lastHeard >= m_hold;
    if (mayMove && silent) {
        if (!m_address.isEmpty()) {
            ++m_moves;
            qCInfo(lcLink).noquote()
                << "The device now speaks from" << ip << "instead of" << m_address
                << "(silent there for" << m_hold.count() << "ms or more)";
        }
        m_address = ip;
        m_lastHeard = now;
        return Verdict::Moved;
    }
    // The registry's address for the device's name: only the device could have put it there.
    if (m_registered && m_registered(ip))
        return Verdict::Device;
    ++m_strangers;
    if (const auto heldBack = m_said.refuse(ip, now)) {
        QString line = QStringLiteral("Datagrams from %1 dropped: the device speaks from %2")
                           .arg(ip, m_address);
        if (*heldBack > 0)
            line += QStringLiteral(" (%1 more dropped since the last line)").arg(*heldBack);
        qCWarning(lcLink).noquote() << line;
    }
    return Verdict::Stranger;
}
