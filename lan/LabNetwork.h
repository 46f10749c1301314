#pragma once

#include "core/ConsoleConfig.h"
#include "lan/LabStatus.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class LinkHealth;
class MqttPublisher;
class WebStatusServer;

// The lab network's services as the session owns them: the state model, the status page (when
// [Web] Port is set) and the MQTT publisher (when [Mqtt] Host is set). Nothing is created or
// opened unless configured. Read-only: nothing here sends anything to the device. UI thread only.
class LabNetwork final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabNetwork)

public:
    using LogLine = std::function<void(const QString&)>;

    // `registryName` gives the registry name of the device (for the page and the MQTT topics);
    // `logLine` takes the operator-log lines (start failures, MQTT connection changes).
    LabNetwork(const ConsoleConfig& config, LinkHealth& health,
               std::function<QString()> registryName, LogLine logLine, QObject* parent = nullptr);
    ~LabNetwork() override;

    bool configured() const;
    // Opens what is configured; a page port that cannot be opened is said in the operator log.
    void start();
    void stop();

    LabStatus& status() { return m_status; }
    WebStatusServer* web() const { return m_web.get(); }
    MqttPublisher* mqtt() const { return m_mqtt.get(); }

    // The MQTT topics' prefix: the configured one, or "calidra/<registry name of the device>".
    static QString TopicPrefix(const QString& configured, const QString& deviceName);

private:
    const ConsoleConfig& m_config;
    LinkHealth& m_health;
    std::function<QString()> m_registryName;
    LogLine m_logLine;
    LabStatus m_status;
    std::unique_ptr<WebStatusServer> m_web;
    std::unique_ptr<MqttPublisher> m_mqtt;
};
