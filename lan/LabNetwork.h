#pragma once

#include "core/ConsoleConfig.h"
#include "lan/LabStatus.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class LabBoardFeed;
class LinkHealth;
class MqttPublisher;
class WebStatusServer;

// The lab network's services as the session owns them: the state model, the status page (when
// [Web] Port is set), the MQTT publisher (when [Mqtt] Host is set) and, with both and [Web]
// LabBoard, the lab board fed by the publisher's connection. Nothing is created or
// opened unless configured. Read-only: nothing here sends anything to the device. UI thread only.
class LabNetwork final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabNetwork)

public:
    using LogLine = std::function<void(const QString&)>;

    // `health` gives the link's ages and rates; `logLine` takes the operator-log lines (start
    // failures, MQTT connection changes).
    LabNetwork(const ConsoleConfig& config, const LinkHealth& health, LogLine logLine,
               QObject* parent = nullptr);
    ~LabNetwork() override;

    bool configured() const;
    // Opens what is configured; a page port that cannot be opened is said in the operator log.
    void start();
    void stop();

    LabStatus& status() { return m_status; }
    // The broker's state for the link tile's tooltip; empty without MQTT.
    QString describe() const;
    WebStatusServer* web() const { return m_web.get(); }
    MqttPublisher* mqtt() const { return m_mqtt.get(); }
    LabBoardFeed* board() const { return m_board.get(); }

    // The MQTT topics' prefix: the configured one, or "calidra/<client id>" with the client id's
    // "calidra-" left out ("calidra/<host name>" by default). Every level made safe.
    static QString TopicPrefix(const QString& configured, const QString& clientId);
    // Where others reach the status page, the one address the notifications, the MQTT state and
    // the board link to: [Web] PageUrl, or "http://<address>:<port>/" with the host name for an
    // address that listens on every interface and an IPv6 address in brackets. Empty when the
    // page is off ([Web] Port unset).
    static QString PageUrl(const ConsoleConfig& config);

private:
    const ConsoleConfig& m_config;
    LogLine m_logLine;
    LabStatus m_status;
    std::unique_ptr<WebStatusServer> m_web;
    std::unique_ptr<LabBoardFeed> m_board;
    std::unique_ptr<MqttPublisher> m_mqtt;
};
