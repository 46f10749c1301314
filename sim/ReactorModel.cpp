/*
 * Simulates the controller as a small state machine with latched alarm bits and a sensor-fault
 * flag beside it. The phase is 0 when stopped, 1 or 2 while running or paused, and 3 when
 * finished. advance() is the only place device time passes: it scales wall time, counts down the
 * current phase, steps from 1 to 2 to 3, and moves the temperature toward the set point while
 * regulating or toward ambient otherwise.
 */
#include "sim/ReactorModel.h"

#include "sim/AlarmBits.h"

#include <algorithm>
#include <cmath>

// A time scale or time constant that is zero or negative falls back to 1 or the default, since
// advance() multiplies by one and heatFor() divides by the other.
ReactorModel::ReactorModel(double timeScale, double ambient, double timeConstantSeconds)
    : m_timeScale(timeScale > 0.0 ? timeScale : 1.0)
    , m_ambient(ambient)
    , m_timeConstantSeconds(timeConstantSeconds > 0.0 ? timeConstantSeconds : kDefaultTimeConstant)
    , m_temperature(ambient) {}

bool ReactorModel::run() {
    if (m_alarms & AlarmBits::EmergencyStop)
        return false; // an emergency stop must be cleared before the heater may start again
    if (m_running && !m_paused)
        return false;
    // Resuming keeps the phase and the time already spent in it. A finished run at phase 3 starts
    // over at phase 1.
    if (m_paused) {
        m_paused = false;
        return true;
    }
    // A phase chosen with FASE while stopped is where the run starts; otherwise from the top.
    if (m_phase != 1 && m_phase != 2)
        enterPhase(1);
    m_running = true;
    return true;
}

bool ReactorModel::pause() {
    if (!m_running || m_paused)
        return false;
    m_paused = true;
    return true;
}

bool ReactorModel::stop() {
    if (!m_running && m_phase == 0)
        return false;
    m_running = false;
    m_paused = false;
    enterPhase(0);
    return true;
}

bool ReactorModel::selectPhase(int phase) {
    if (phase != 1 && phase != 2)
        return false;
    enterPhase(phase);
    return true;
}

void ReactorModel::reboot() {
    m_running = false;
    m_paused = false;
    enterPhase(0);
}

bool ReactorModel::setSetPoint(int phase, double celsius) {
    double& target = phase == 1 ? m_parameters.setPoint1 : m_parameters.setPoint2;
    if ((phase != 1 && phase != 2) || target == celsius)
        return false;
    target = celsius;
    return true;
}

bool ReactorModel::setDuration(int phase, int seconds) {
    // Time already spent counts against the new duration, so the console's phase 1b works.
    int& target = phase == 1 ? m_parameters.duration1 : m_parameters.duration2;
    if ((phase != 1 && phase != 2) || target == seconds)
        return false;
    target = seconds;
    return true;
}

void ReactorModel::raiseAlarms(quint16 bits) {
    m_alarms |= bits;
    // Only a run or a chosen phase is ended, so raising estop while idle just latches the bit;
    // run() then refuses until the bit is cleared.
    if ((bits & AlarmBits::EmergencyStop) && (m_running || m_phase != 0)) {
        m_running = false;
        m_paused = false;
        enterPhase(0);
    }
}

void ReactorModel::clearAlarms(quint16 bits) {
    m_alarms &= static_cast<quint16>(~bits);
}

QList<ReactorModel::PhaseChange> ReactorModel::advance(qint64 realMs) {
    QList<PhaseChange> changes;
    if (realMs <= 0)
        return changes;
    // Example: 500 ms at time scale 60 gives 30000 ms of device time. With 10 s left in phase 1,
    // 10000 ms are spent there, phase 2 starts from zero with the other 20000, and one change {1,
    // 2} is returned.
    double left = static_cast<double>(realMs) * m_timeScale;
    for (;;) {
        if (!counting()) {
            heatFor(left);
            break;
        }
        const double remaining = durationOf(m_phase) * 1000.0 - m_phaseElapsedMs;
        if (remaining > left) {
            heatFor(left);
            m_phaseElapsedMs += left;
            break;
        }
        // A duration set below the time already spent gives a negative remainder; clamping it to
        // zero ends the phase at once without heating for negative time.
        const double used = std::max(0.0, remaining);
        heatFor(used);
        left -= used;
        const int from = m_phase;
        if (m_phase == 1) {
            enterPhase(2);
        } else {
            enterPhase(3);
            m_running = false;
            m_paused = false;
        }
        changes.append({from, m_phase});
    }
    return changes;
}

double ReactorModel::setPointInForce() const {
    return (m_phase == 1 || m_phase == 2) ? setPointOf(m_phase) : 0.0;
}

int ReactorModel::secondsLeft() const {
    if (m_phase != 1 && m_phase != 2)
        return 0;
    const double remaining = durationOf(m_phase) * 1000.0 - m_phaseElapsedMs;
    // Rounded up, so the count reaches 0 only when the phase is over: 1.2 s left reads as 2.
    return remaining <= 0.0 ? 0 : static_cast<int>(std::ceil(remaining / 1000.0));
}

bool ReactorModel::heating() const {
    return counting() && !m_sensorFault && m_temperature < setPointInForce() - kHeatingBand;
}

bool ReactorModel::stirring() const {
    return m_running && !m_paused;
}

quint16 ReactorModel::alarmCode() const {
    return m_alarms | (m_sensorFault ? AlarmBits::SensorFault : quint16(0));
}

StatusFields ReactorModel::statusFields() const {
    StatusFields fields;
    fields.runLetter = m_running ? (m_paused ? 'P' : 'R') : 'S';
    fields.phase = m_phase;
    fields.temperature = m_temperature;
    fields.temperatureValid = !m_sensorFault;
    fields.setPoint = setPointInForce();
    fields.secondsLeft = secondsLeft();
    fields.heating = heating();
    fields.stirring = stirring();
    fields.alarmCode = alarmCode();
    return fields;
}

bool ReactorModel::counting() const {
    return m_running && !m_paused && (m_phase == 1 || m_phase == 2);
}

int ReactorModel::durationOf(int phase) const {
    return phase == 1 ? m_parameters.duration1 : m_parameters.duration2;
}

double ReactorModel::setPointOf(int phase) const {
    return phase == 1 ? m_parameters.setPoint1 : m_parameters.setPoint2;
}

void ReactorModel::enterPhase(int phase) {
    m_phase = phase;
    m_phaseElapsedMs = 0.0;
}

void ReactorModel::heatFor(double deviceMs) {
    if (deviceMs <= 0.0)
        return;
    // Without a reading the controller cannot regulate, so the heater stays off.
    const bool regulating = counting() && !m_sensorFault;
    const double target = regulating ? setPointInForce() : m_ambient;
    // An exact exponential step, so splitting an interval at the same target gives the same
    // result. With a 30 s constant, 30 s of device time closes about 63% of the gap: from 20
    // toward 60 that reaches about 45.3.
    const double fraction = 1.0 - std::exp(-deviceMs / 1000.0 / m_timeConstantSeconds);
    m_temperature += (target - m_temperature) * fraction;
}
