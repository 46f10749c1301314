#include "lan/LabNetwork.h"

#include "lan/LabBoardFeed.h"
#include "lan/MqttPublisher.h"
#include "lan/WebStatusServer.h"

#include <QStringList>
#include <QSysInfo>

LabNetwork::LabNetwork(const ConsoleConfig& config, const LinkHealth& health, LogLine logLine,
                       QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_logLine(std::move(logLine))
    , m_status(health) {}

QString LabNetwork::describe() const {
    return m_mqtt ? m_mqtt->describe() : QString();
}

LabNetwork::~LabNetwork() {
    stop();
}

bool LabNetwork::configured() const {
    return m_config.webPort != 0 || !m_config.mqttHost.isEmpty();
}

QString LabNetwork::TopicPrefix(const QString& configured, const QString& clientId) {
    QString prefix = configured;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!prefix.isEmpty()) {
        // The configured levels stay levels; each is made safe on its own.
        QStringList levels = prefix.split(QLatin1Char('/'));
        for (QString& level : levels)
            level = MqttPublisher::TopicLevel(level);
        return levels.join(QLatin1Char('/'));
    }
    // One console keeps one topic: the client id does not change as devices are heard, where the
    // registry's device name did (a retained ghost reactor was left behind after a restart).
    QString name = clientId.isEmpty() ? MqttPublisher::DefaultClientId() : clientId;
    if (name.startsWith(QStringLiteral("calidra-")) && name.size() > 8)
        name = name.mid(8);
    return QStringLiteral("calidra/") + MqttPublisher::TopicLevel(name);
}

QString LabNetwork::PageUrl(const ConsoleConfig& config) {
    if (config.webPort == 0)
        return {};
    if (!config.webPageUrl.isEmpty())
        return config.webPageUrl;
    const QHostAddress& address = config.webAddress;
    QString host;
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6 || address.isNull()) {
        host = QSysInfo::machineHostName();
        if (host.isEmpty())
            host = QStringLiteral("localhost");
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        host = QLatin1Char('[') + address.toString() + QLatin1Char(']');
    } else {
        host = address.toString();
    }
    return QStringLiteral("http://%1:%2/").arg(host).arg(config.webPort);
}

void LabNetwork::start() {
    if (!configured())
        return;
    if (m_config.webPort != 0 && !m_web && m_config.webAccessTokenRefused) {
        // A token asked for but unusable keeps the page closed; the line names the key only.
        m_logLine(QStringLiteral("Pagina di stato non avviata: valore di [Web] AccessToken non "
                                 "valido"));
    } else if (m_config.webPort != 0 && !m_web) {
        m_web = std::make_unique<WebStatusServer>(m_status.history());
        m_web->setAccessToken(m_config.webAccessToken);
        m_web->setLabBoard(m_config.webLabBoard);
        // The server's threads reach the operator log only through a queued call.
        connect(
            m_web.get(), &WebStatusServer::logLine, this,
            [this](const QString& line) { m_logLine(line); }, Qt::QueuedConnection);
        if (const auto failure = m_web->start(m_config.webAddress, m_config.webPort)) {
            m_logLine(QStringLiteral("Pagina di stato non avviata sulla porta %1: %2")
                          .arg(m_config.webPort)
                          .arg(*failure));
            m_web.reset();
        } else {
            m_status.setPageUrl(PageUrl(m_config));
            // Direct: the server keeps the pointer under its own lock. MQTT's losses go with it,
            // for /metrics.
            connect(&m_status, &LabStatus::snapshotReady, m_web.get(),
                    [this](const LabStatus::Snapshot& snapshot) {
                        if (!m_mqtt) {
                            m_web->publish(snapshot);
                            return;
                        }
                        auto counted = std::make_shared<LabSnapshot>(*snapshot);
                        counted->mqttMessagesDropped = qint64(m_mqtt->droppedMessages());
                        m_web->publish(counted);
                    });
        }
    }
    if (!m_config.mqttHost.isEmpty() && !m_mqtt) {
        MqttPublisher::Settings settings;
        settings.host = m_config.mqttHost;
        settings.port = m_config.mqttPort;
        // The topic follows the configured id or the computer's name, never the random part.
        settings.clientId = m_config.mqttClientId.isEmpty()
                                ? MqttPublisher::PersistentClientId(m_config.settingsDirOrDefault())
                                : m_config.mqttClientId;
        settings.topicPrefix = TopicPrefix(m_config.mqttTopicPrefix, m_config.mqttClientId);
        settings.username = m_config.mqttUsername;
        settings.password = m_config.mqttPassword;
        settings.caFile = m_config.mqttCaFile;
        settings.keepAliveSeconds = m_config.mqttKeepAliveSeconds;
        if (m_web && m_config.webLabBoard && !m_board) {
            // The reactors beside this one: the same topic root on the same connection.
            m_board = std::make_unique<LabBoardFeed>(LabBoardFeed::RootOf(settings.topicPrefix));
            settings.subscriptions = m_board->subscriptions();
            connect(m_board.get(), &LabBoardFeed::boardReady, m_web.get(),
                    &WebStatusServer::publishBoard);
        }
        m_mqtt = std::make_unique<MqttPublisher>(settings, m_logLine);
        if (m_board) {
            connect(m_mqtt.get(), &MqttPublisher::messageArrived, m_board.get(),
                    &LabBoardFeed::take);
            m_board->start();
        }
        connect(&m_status, &LabStatus::snapshotReady, m_mqtt.get(), &MqttPublisher::publishState);
        connect(&m_status, &LabStatus::eventHappened, m_mqtt.get(), &MqttPublisher::publishEvent);
        m_mqtt->start();
    }
    if (m_web && m_config.webLabBoard && m_config.mqttHost.isEmpty())
        m_logLine(
            QStringLiteral("Quadro del laboratorio vuoto: nessun broker MQTT in [Mqtt] Host"));
    m_status.start();
}

void LabNetwork::stop() {
    m_status.stop();
    if (m_mqtt) {
        m_mqtt->stop();
        m_mqtt.reset();
    }
    m_board.reset();
    if (m_web) {
        m_web->stop();
        m_web.reset();
    }
}
