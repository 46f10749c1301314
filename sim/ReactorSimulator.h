#pragma once

#include "sim/DeviceCommand.h"
#include "sim/FaultInjector.h"
#include "sim/OperatorCommand.h"
#include "sim/ReactorModel.h"
#include "sim/SimOptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class FirmwareFetcher;
class QTimer;

// The device as the console sees it; socket and clock are injected so tests drive it by hand.
class ReactorSimulator final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReactorSimulator)

public:
    using Clock = std::function<qint64()>; // monotonic milliseconds
    using Sender =
        std::function<void(const QByteArray& data, const QHostAddress& address, quint16 port)>;

    static constexpr int kTickMs = 20;
    static constexpr int kMaxReceivedLogsPerSecond = 20;
    static constexpr int kMaxStatusPerTick = 1000;
    static constexpr int kMaxDebugLength = 512;

    ReactorSimulator(const SimOptions& options, Clock clock, Sender sender,
                     QObject* parent = nullptr);

    // Announces the device and schedules the first status message for the next tick.
    void boot();
    // Production only: calls tick() every kTickMs.
    void startTicking();
    // Moves the model to the clock's time and sends what is due.
    void tick();

    void handleDatagram(const QByteArray& data, const QHostAddress& sender);
    void handleOperatorLine(const QString& line);

    const ReactorModel& model() const { return m_model; }
    const FaultInjector& faults() const { return m_faults; }
    QHostAddress consoleAddress() const { return m_console; }
    QHostAddress debugAddress() const { return m_debug.isNull() ? m_console : m_debug; }
    QHostAddress otaAddress() const { return m_ota.isNull() ? m_console : m_ota; }
    bool rebooting() const { return m_rebootUntilMs.has_value(); }

Q_SIGNALS:
    void logLine(const QString& line);
    void quitRequested();

private:
    void execute(const DeviceCommand& command, const QHostAddress& sender);
    void runControl(const QString& name, bool changed, int phaseBefore);
    void reportPhaseChange(int from, int to);
    void learnConsole(const QHostAddress& address, const QString& how);
    void announce();
    void startReboot();
    void startOta();
    void finishOta(bool ok, qint64 size, const QByteArray& sha256, const QString& error);
    void applyOperator(const OperatorCommand& command);
    QString stateSummary() const;

    void sendStatus();
    void sendParameters();
    void sendProtocol(const QByteArray& message);
    void sendDebug(const QString& line);
    bool muted() const;

    void log(const QString& line);
    void logReceived(const QString& line);
    void flushSuppressed();

    SimOptions m_options;
    Clock m_clock;
    Sender m_sender;
    ReactorModel m_model;
    FaultInjector m_faults;
    FirmwareFetcher* m_fetcher;
    QTimer* m_timer = nullptr;

    QHostAddress m_console;
    QHostAddress m_debug; // null: the console's address
    QHostAddress m_ota;   // null: the console's address
    bool m_announced = false;

    qint64 m_lastTickMs;
    double m_nextStatusMs;
    std::optional<qint64> m_rebootUntilMs;

    qint64 m_logWindowStartMs;
    int m_logsInWindow = 0;
    int m_logsSuppressed = 0;
};
