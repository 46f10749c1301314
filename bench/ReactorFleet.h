#pragma once

#include <QtGlobal>
#include <atomic>
#include <thread>

struct mosquitto;

// Reactors that are not there: `count` consoles' worth of retained states and "online" flags under
// "<root>/<name>/", each state published once a second with its temperature moving, spread evenly
// over the second, as the lab's consoles would leave them on the broker. One MQTT connection on a
// thread of its own.
class ReactorFleet final {
public:
    ReactorFleet(quint16 brokerPort, const char* root, int count);
    ~ReactorFleet();
    ReactorFleet(const ReactorFleet&) = delete;
    ReactorFleet& operator=(const ReactorFleet&) = delete;

    bool start(); // false when the broker cannot be reached
    quint64 published() const { return m_published; }

private:
    void run();

    quint16 m_port;
    const char* m_root;
    int m_count;
    mosquitto* m_client = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_published{0};
};
