#pragma once

#include "sim/DeviceSettings.h"
#include "sim/PhaseParameters.h"
#include "sim/StatusFields.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Two timed phases and first-order heating; time moves only through advance(), so tests never
// sleep.
class ReactorModel final {
public:
    struct PhaseChange {
        int from = 0;
        int to = 0;
        friend bool operator==(const PhaseChange&, const PhaseChange&) = default;
    };

    static constexpr double kDefaultAmbient = 20.0;      // degrees Celsius
    static constexpr double kDefaultTimeConstant = 30.0; // seconds of device time
    static constexpr double kHeatingBand = 0.05;         // below the set point by more: heating

    explicit ReactorModel(double timeScale = 1.0, double ambient = kDefaultAmbient,
                          double timeConstantSeconds = kDefaultTimeConstant);

    // Run control; each returns false when the command changes nothing in this state.
    bool run();
    bool pause();
    bool stop();
    bool selectPhase(int phase);
    void reboot();

    // Phase parameters; each returns true when the value changed.
    bool setSetPoint(int phase, double celsius);
    bool setDuration(int phase, int seconds);

    void setSettings(const DeviceSettings& settings) { m_settings = settings; }
    void setFan(qint32 value) { m_fan = value; }
    void setPreparation(const QString& name) { m_preparation = name; }

    // Alarm bits stay until cleared; the emergency stop also ends the run.
    void raiseAlarms(quint16 bits);
    void clearAlarms(quint16 bits = 0xffff);
    void setSensorFault(bool on) { m_sensorFault = on; }

    // Moves on by `realMs` of wall time times the time scale; returns the phase passages in order.
    QList<PhaseChange> advance(qint64 realMs);

    int phase() const { return m_phase; }
    bool running() const { return m_running; }
    bool paused() const { return m_paused; }
    double temperature() const { return m_temperature; }
    double timeScale() const { return m_timeScale; }
    bool sensorFault() const { return m_sensorFault; }
    quint16 latchedAlarms() const { return m_alarms; }
    const PhaseParameters& parameters() const { return m_parameters; }
    const DeviceSettings& settings() const { return m_settings; }
    qint32 fan() const { return m_fan; }
    const QString& preparation() const { return m_preparation; }

    double setPointInForce() const;
    int secondsLeft() const;
    bool heating() const;
    bool stirring() const;
    quint16 alarmCode() const;
    StatusFields statusFields() const;

private:
    bool counting() const; // the current phase's clock is running
    int durationOf(int phase) const;
    double setPointOf(int phase) const;
    void enterPhase(int phase);
    void heatFor(double deviceMs);

    double m_timeScale;
    double m_ambient;
    double m_timeConstantSeconds;

    int m_phase = 0;
    bool m_running = false;
    bool m_paused = false;
    double m_phaseElapsedMs = 0.0; // device time spent in the current phase
    double m_temperature;
    bool m_sensorFault = false;
    quint16 m_alarms = 0;
    PhaseParameters m_parameters;
    DeviceSettings m_settings;
    qint32 m_fan = 1000;
    QString m_preparation;
};
