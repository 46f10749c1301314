#pragma once

#include "core/ConsoleConfig.h"
#include "core/PreparationTracker.h"
#include "core/ProcessEvents.h"
#include "core/ProcessState.h"
#include "record/RecordTypes.h"
#include "record/RecordWriter.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The preparation record's ear on the session: every decoded status message and every event is
// appended to a batch in memory (a cheap append per datagram), and the batch is handed once per
// recordFlushInterval to the writer's own thread. Preparations open and close where the process
// fold says, and each event goes to the run the fold names for it (ProcessEvent::run); their ids
// are the record's own, handed out here so every listener names a preparation as the record
// does. What the device is comes from the state with each event. Messages and events that belong
// to no run are kept under the device and the local day. UI thread only.
class Recorder final : public QObject, public IProcessListener {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Recorder)

public:
    using Log = std::function<void(const QString&)>;

    // Opens the record on the writer's thread and waits, at most startupWait, for what the last
    // console left in it (the next id, a preparation left open).
    Recorder(const ConsoleConfig& config, Log log, RecordWriter::Limits limits = {},
             QObject* parent = nullptr);
    ~Recorder() override; // what is pending is written before the writer's thread ends

    void onProcessEvent(const ProcessEvent& event, const ProcessState& state) override;

    // The id the next preparation will have in the record; none when the record could not be
    // read at start (its rows then get their ids when they are written).
    std::optional<qint64> newPreparationId();
    // The preparation the last console left open, if any; older ones it left are closed as
    // interrupted at start.
    std::optional<PreparationTracker::Unfinished> unfinished() const { return m_unfinished; }
    // The alarm bits of the newest status message in the record, if any.
    std::optional<qint32> lastAlarmCode() const { return m_lastAlarmCode; }

    // The batch handed to the writer now; drain() also waits until it is written (tests).
    void flush();
    void drain();

    QString path() const { return m_path; }
    bool preparationOpen() const { return m_openRun != 0; }
    qint64 dropped() const { return m_writer->dropped(); }
    qint64 writeFailures() const { return m_writer->failures(); } // attempts the disk refused

    static constexpr int kStartupWaitMs = 2000;

Q_SIGNALS:
    // A link of the record's chain to keep outside the computer (see RecordWriter::Anchor), on
    // the UI thread once it is written.
    void anchored(qint64 preparationId, qint64 sequence, const QByteArray& hash, bool ended);

private:
    void onStatus(const StatusSample& sample, qint64 key, qint64 timeMs);
    // The row an event goes to: its run's, or the device's day row.
    qint64 keyFor(const ProcessEvent& event, const ProcessState& state);
    qint64 dayKey(qint64 timeMs, const ProcessState& state);
    void openPreparation(const Events::PreparationStarted& started, qint64 serial, qint64 timeMs,
                         const ProcessState& state);
    void closePreparation(const Events::PreparationEnded& ended, qint64 serial, qint64 timeMs,
                          const ProcessState* state);
    void eventFor(qint64 key, const QString& kind, const QString& detail, qint64 timeMs,
                  const QString& origin = QString());
    static PreparationContext Context(const ProcessState& state);
    void writerStatus(const QString& line);

    const ConsoleConfig::Clock m_clock;
    const Log m_log;
    const QString m_operator; // who the operator's commands are recorded as given by
    const QString m_path;

    RecordBatch m_batch;
    // The record's key of each run the fold named lately (by serial): the open one, and those
    // whose late events (an alarm's clear, the emergency stop's acknowledgement) may still come.
    std::map<qint64, qint64> m_runKeys;
    qint64 m_openRun = 0; // the serial of the run open here; 0: none
    std::optional<qint32> m_lastAlarmCode;
    std::optional<qint64> m_nextId; // the record's next preparation id, when known
    qint64 m_nextLocalKey = 0;      // negative keys for rows the writer gives an id
    std::optional<PreparationTracker::Unfinished> m_unfinished;
    QHash<QString, qint64> m_dayKeys; // "<device>\n<day>" → key
    // The day row status messages go to while no preparation is open, until the local midnight
    // or the next event (which may name another device): a status message then costs no clock
    // reading, date formatting or context building of its own.
    qint64 m_cachedDayKey = 0;
    qint64 m_cachedDayFromMs = 0;
    qint64 m_cachedDayUntilMs = 0;
    QTimer m_flushTimer;
    std::unique_ptr<RecordWriter> m_writer;
};
