#pragma once

#include <QMap>
#include <QString>

// Known devices: name (exact, case-sensitive) -> IPv4 text, sorted by name, which is also the
// order they are written to the registry file. UI thread only.
class DeviceMap {
public:
    DeviceMap() = default;
    DeviceMap(const DeviceMap&) = delete;
    DeviceMap& operator=(const DeviceMap&) = delete;

    void clear();
    void insert(const QString& name, const QString& ip);
    QString firstName() const; // empty when the map is empty
    const QMap<QString, QString>& entries() const { return m_entries; }

    int count() const;
    bool isEmpty() const;

private:
    QMap<QString, QString> m_entries;
};
