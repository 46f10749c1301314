#pragma once

#include "core/ConsoleConfig.h"
#include "core/DeviceMap.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// The data module: owns the map of known devices and its file "Devices.json" beside the executable.
// Any host on the network may announce a name, so the registry is bounded: names of at most
// DeviceMap::kMaxNameLength printable characters (others are refused), at most
// DeviceMap::kMaxEntries entries (the least recently named one that is not the device the console
// works with goes), the file rewritten at most once per registryWriteSpacing. The file is never
// written before it has been read: names heard before are kept and added to what it holds.
class TdmMain final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TdmMain)

public:
    using LogFn = std::function<void(const QString&)>; // operator-log writer (any thread)

    explicit TdmMain(const ConsoleConfig& config, LogFn log = {}, QObject* parent = nullptr);
    ~TdmMain() override; // a rewrite still waiting is done now

    DeviceMap& deviceMap() { return m_deviceMap; }
    const DeviceMap& deviceMap() const { return m_deviceMap; }

    // UI thread. Replaces the map with the file's devices when the file exists, in the file's
    // order (the device the console last worked with first, who becomes the current one), and adds
    // the devices named before the file was first read; true when the map then holds at least
    // one. Names the registry would refuse, and those past its bound, are left out and said once.
    // An unreadable file leaves the map empty, writes one operator-log line and is kept as
    // "Devices.json.bad".
    bool LoadDevices();

    // UI thread. A device named itself from `ip`; `current` when it is the device the console
    // works with (it then goes first). False when the name is refused (not printable, or longer
    // than DeviceMap::kMaxNameLength): nothing changes. When the map changed, the whole file is
    // rewritten in one step; throws Failure when the file cannot be written (the map keeps the
    // entry). A device that repeats its name changes nothing and costs no write; a storm of names
    // is written at most once per registryWriteSpacing, the later writes reporting a failure to the
    // log.
    bool AddDevice(const QString& name, const QString& ip, bool current = false);
    bool writePending() const { return m_deferredWrite.isActive(); }
    // A write still due is done now (at shutdown, whatever way it comes); names heard before the
    // file was read are first added to what it holds.
    void FlushPendingWrite();

    // Entries the bound has pushed out since the start, for a maintainer and tests.
    quint64 pushedOutNames() const { return m_pushedOutNames; }

    // A name as the registry keeps it: without byte-order marks, which the JSON reader would not
    // give back the same.
    static QString RegistryName(const QString& name);

    QString GetDevicesFileName() const; // settingsDirOrDefault() + "Devices.json"

private:
    void LoadDevicesFile(const QByteArray& bytes); // throws Failure with the reason, in Italian
    void SaveDevicesFile(const QString& fileName) const;
    // The map's insert, with the first entry the bound pushes out said once; true when it changed.
    bool Insert(const QString& key, const QString& ip, bool current);
    void ScheduleWrite(); // throws Failure when written at once and the write fails
    void WriteNow();
    void WriteDeferred();

    const ConsoleConfig m_config;
    const LogFn m_log;
    DeviceMap m_deviceMap;
    QTimer m_deferredWrite;
    QElapsedTimer m_sinceWrite;

    bool m_read = false;                       // the file has been read (or found missing)
    QList<DeviceMap::Entry> m_heardBeforeRead; // oldest first, at most kMaxEntries
    QString m_currentBeforeRead;
    quint64 m_pushedOutNames = 0;
};
