#include "core/DeviceMap.h"

void DeviceMap::clear() {
    m_entries.clear();
    m_count.store(0);
}

void DeviceMap::insert(const QString& name, const QString& ip) {
    m_entries.insert(name, ip);
    m_count.store(static_cast<int>(m_entries.size()));
}

QString DeviceMap::firstName() const {
    return m_entries.isEmpty() ? QString() : m_entries.firstKey();
}

int DeviceMap::count() const {
    return m_count.load();
}

bool DeviceMap::isEmpty() const {
    return count() == 0;
}
