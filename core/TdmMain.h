#pragma once

#include "core/ConsoleConfig.h"
#include "core/DeviceMap.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// The data module: owns the map of known devices and its file "Devices.json" beside the executable.
class TdmMain final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TdmMain)

public:
    using LogFn = std::function<void(const QString&)>; // operator-log writer (any thread)

    explicit TdmMain(const ConsoleConfig& config, LogFn log = {}, QObject* parent = nullptr);
    ~TdmMain() override; // a rewrite still waiting is done now

    DeviceMap& deviceMap() { return m_deviceMap; }
    const DeviceMap& deviceMap() const { return m_deviceMap; }

    // UI thread. Replaces the map with the file's devices when the file exists; true when the map
    // then holds at least one. An unreadable file leaves the map empty, writes one operator-log
    // line and is kept as "Devices.json.bad".
    bool LoadDevices();

    // UI thread. Sets the device's address and, when the map changed, rewrites the whole file in
    // one step; throws Failure when the file cannot be written (the map keeps the entry). A device
    // that repeats its name changes nothing and costs no write; a storm of new names is written
    // at most once per registryWriteSpacing, the later writes reporting a failure to the log.
    void AddDevice(const QString& name, const QString& ip);
    bool writePending() const { return m_deferredWrite.isActive(); }
    // A write still due is done now (at shutdown, whatever way it comes).
    void FlushPendingWrite();

    // A name as the registry keeps it: without byte-order marks, which the JSON reader would not
    // give back the same.
    static QString RegistryName(const QString& name);

    QString GetExePath() const;         // the executable's folder, ending in a separator
    QString GetDevicesFileName() const; // settingsDirOrDefault() + "Devices.json"

private:
    void LoadDevicesFile(const QByteArray& bytes); // throws Failure with the reason, in Italian
    void SaveDevicesFile(const QString& fileName) const;
    void WriteNow();
    void WriteDeferred();

    const ConsoleConfig m_config;
    const LogFn m_log;
    DeviceMap m_deviceMap;
    QTimer m_deferredWrite;
    QElapsedTimer m_sinceWrite;
};
