#include "bench/ReactorFleet.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <mosquitto.h>

namespace {

// What a console publishes, in size and shape.
QByteArray stateOf(int reactor, int tick) {
    // The base is 60, plus 5 per reactor modulo 7, plus 0.1 per tick, wrapping every 50 ticks. For
    // example, reactor 3 at tick 12 gives 60 + 15 + 1.2 = 76.2.
    const double temperature = 60.0 + (reactor % 7) * 5.0 + (tick % 50) * 0.1;
    return QStringLiteral(
               "{\"alarm_code\":0,\"alarms\":["
               "{\"active\":false,\"bit\":4,\"label\":\"Temperatura reattore troppo alta\","
               "\"name\":\"high_temperature\"},"
               "{\"active\":false,\"bit\":64,\"label\":\"Guasto riscaldatore\","
               "\"name\":\"heater_fault\"},"
               "{\"active\":false,\"bit\":16384,\"label\":\"Arresto di emergenza\","
               "\"name\":\"emergency_stop\"},"
               "{\"active\":false,\"bit\":32768,\"label\":\"Temperatura non letta\","
               "\"name\":\"temperature_not_read\"}],"
               "\"device_address\":\"10.0.0.%1\",\"device_name\":\"Reattore %1\","
               "\"device_reported_name\":\"R%1\",\"emergency_stop_pending\":false,"
               "\"heater_on\":true,\"link_up\":true,\"page_url\":\"http://reattore-%1.lab:8080/\","
               "\"paused\":false,\"phase\":1,\"phase_color\":\"#71ad9e\","
               "\"phase_progress_ratio\":0.5,\"preparation\":\"Lotto "
               "%1\",\"run_state\":\"running\","
               "\"running\":true,\"set_point_celsius\":110,\"status_seen\":true,"
               "\"stirrer_on\":true,\"temperature_celsius\":%2,\"time_left_seconds\":%3}")
        .arg(reactor)
        .arg(temperature, 0, 'f', 1)
        .arg(3600 - tick)
        .toUtf8();
}

} // namespace

ReactorFleet::ReactorFleet(quint16 brokerPort, const char* root, int count)
    : m_port(brokerPort)
    , m_root(root)
    , m_count(count) {
    mosquitto_lib_init();
}

ReactorFleet::~ReactorFleet() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_client) {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
}

bool ReactorFleet::start() {
    m_client = mosquitto_new("bench-fleet", true, nullptr);
    if (!m_client || mosquitto_connect(m_client, "127.0.0.1", m_port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
        return false;
    for (int i = 0; i < m_count; ++i) {
        const QByteArray topic =
            QByteArray(m_root) + "/reattore-" + QByteArray::number(i) + "/online";
        mosquitto_publish(m_client, nullptr, topic.constData(), 4, "true", 1, true);
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void ReactorFleet::run() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Spreads m_count publishes evenly over each second: 50 reactors give 20,000 µs between
    // publishes. m_count must be positive.
    const auto spacing = std::chrono::microseconds(1000000 / m_count);
    for (quint64 n = 0; !m_stop; ++n) {
        // Deadlines count from `start`, so a late publish does not push the later ones back; when
        // behind, the sleep returns at once.
        std::this_thread::sleep_until(start + spacing * n);
        // With 50 reactors, n = 107 is reactor 7 on tick 2, so each reactor's tick counts its
        // completed rounds.
        const int reactor = int(n % quint64(m_count));
        const int tick = int(n / quint64(m_count));
        const QByteArray topic =
            QByteArray(m_root) + "/reattore-" + QByteArray::number(reactor) + "/state";
        const QByteArray payload = stateOf(reactor, tick);
        if (mosquitto_publish(m_client, nullptr, topic.constData(), int(payload.size()),
                              payload.constData(), 0, true) == MOSQ_ERR_SUCCESS)
            ++m_published;
    }
}
