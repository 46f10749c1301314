#pragma once

#include "ConsoleConfig.h"
#include "DeviceMap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The data module: owns the map of known devices and its file "Devices.json" beside the executable.
class TdmMain final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TdmMain)

public:
    using LogFn = std::function<void(const QString&)>; // operator-log writer (any thread)

    explicit TdmMain(const ConsoleConfig& config, LogFn log = {}, QObject* parent = nullptr);

    DeviceMap& deviceMap() { return m_deviceMap; }
    const DeviceMap& deviceMap() const { return m_deviceMap; }

    // UI thread. Replaces the map with the file's devices when the file exists; true when the map
    // then holds at least one. An unreadable file leaves the map empty, writes one operator-log
    // line and is kept as "Devices.json.bad".
    bool LoadDevices();

    // UI thread. Sets the device's address and rewrites the whole file in one step; throws Failure
    // when the file cannot be written (the map keeps the entry).
    void AddDevice(const QString& name, const QString& ip);

    QString GetExePath() const;         // the executable's folder, ending in a separator
    QString GetDevicesFileName() const; // GetExePath() + "Devices.json"

private:
    void LoadDevicesFile(const QByteArray& bytes); // throws Failure with the reason, in Italian
    void SaveDevicesFile(const QString& fileName) const;

    const ConsoleConfig m_config;
    const LogFn m_log;
    DeviceMap m_deviceMap;
};
