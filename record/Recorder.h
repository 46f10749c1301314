#pragma once

#include "core/ConsoleConfig.h"
#include "core/ProcessEvents.h"
#include "record/RecordTypes.h"
#include "record/RecordWriter.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// The preparation record's ear on the session: every decoded status message, command, alarm bit,
// banner, link change and phase change is appended to a batch in memory (a cheap append per
// datagram), and the batch is handed once per recordFlushInterval to the writer's own thread.
//
// A preparation starts when it is named (by the operator or by the device's "PR" reply), so the
// phase parameters set before the run are in it, or when a run begins while a name is set and no
// preparation is open (a second run under the same name, a run going on after the link came
// back). It ends: completed when the device reaches phase 3 or stops by itself, stopped when
// "STOP" is sent or the device stopped on its emergency stop, device lost when the link is lost
// while it runs, console closed when the console closes, renamed when another name is given.
// Messages heard with no preparation open are kept under the device and the local day. UI thread
// only.
class Recorder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Recorder)

public:
    using ContextReader = std::function<PreparationContext()>;
    using Log = std::function<void(const QString&)>;

    Recorder(const ConsoleConfig& config, ContextReader context, Log log,
             RecordWriter::Limits limits = {}, QObject* parent = nullptr);
    ~Recorder() override; // what is pending is written before the writer's thread ends

    void onStatus(const StatusSample& sample);
    void onCommand(const QString& text, CommandOrigin origin);
    void onAlarm(qint32 bit, bool raised);
    void onEmergencyShown();
    void onEmergencyAcknowledged();
    void onLinkLost();
    void onLinkBack();
    void onPhaseChanged(int from, int to);
    void onPreparationNamed(const QString& name);
    void onDeviceNamed(const QString& name, const QString& ip);
    void onClosing();

    // The batch handed to the writer now; drain() also waits until it is written (tests).
    void flush();
    void drain();

    QString path() const { return m_path; }
    bool preparationOpen() const { return m_open.has_value(); }
    qint64 dropped() const { return m_writer->dropped(); }

private:
    struct Open {
        qint64 key = 0;
        QString name;
        bool sawRun = false;
    };

    qint64 currentKey(qint64 timeMs);
    void openPreparation(const QString& name, qint64 timeMs);
    void closePreparation(const QString& outcome, qint64 timeMs);
    void event(const QString& kind, const QString& detail, const QString& origin = QString());
    qint64 nowMs() const;
    void writerStatus(bool writable, const QString& reason, qint64 dropped);

    const ConsoleConfig::Clock m_clock;
    const ContextReader m_context;
    const Log m_log;
    const QString m_path;

    RecordBatch m_batch;
    std::optional<Open> m_open;
    QHash<QString, qint64> m_dayKeys; // "<device>\n<day>" → key
    // The day row status messages go to while no preparation is open, until the local midnight
    // or the next event (which may name another device): a status message then costs no clock
    // reading, date formatting or context building of its own.
    qint64 m_cachedDayKey = 0;
    qint64 m_cachedDayFromMs = 0;
    qint64 m_cachedDayUntilMs = 0;
    qint64 m_nextKey = 0;
    QString m_lastName; // the preparation name last given, empty for none
    bool m_running = false;
    bool m_emergency = false;        // the emergency stop was shown during the open preparation
    bool m_emergencyPending = false; // shown and not yet acknowledged
    bool m_awaitIdle = false; // a run just ended: no new preparation until the device is idle
    QTimer m_flushTimer;
    std::unique_ptr<RecordWriter> m_writer;
};
