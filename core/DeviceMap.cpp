#include "core/DeviceMap.h"

void DeviceMap::clear() {
    m_entries.clear();
}

void DeviceMap::insert(const QString& name, const QString& ip) {
    m_entries.insert(name, ip);
}

QString DeviceMap::firstName() const {
    return m_entries.isEmpty() ? QString() : m_entries.firstKey();
}

int DeviceMap::count() const {
    return static_cast<int>(m_entries.size());
}

bool DeviceMap::isEmpty() const {
    return m_entries.isEmpty();
}
