#pragma once

#include <QMap>
#include <QString>
#include <atomic>

// Known devices: name (exact, case-sensitive) -> IPv4 text, sorted by name, which is also the
// order they are written to the registry file.
class DeviceMap {
public:
    DeviceMap() = default;
    DeviceMap(const DeviceMap&) = delete;
    DeviceMap& operator=(const DeviceMap&) = delete;

    // UI thread only.
    void clear();
    void insert(const QString& name, const QString& ip);
    QString firstName() const; // empty when the map is empty
    const QMap<QString, QString>& entries() const { return m_entries; }

    // Any thread: discovery and the watchdog read only the size.
    int count() const;
    bool isEmpty() const;

private:
    QMap<QString, QString> m_entries;
    std::atomic<int> m_count{0}; // updated after each change of m_entries
};
