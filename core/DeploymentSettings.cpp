#include "core/DeploymentSettings.h"

#include "core/MaintenancePassword.h"

#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <algorithm>

namespace {

constexpr int kMinimumLoopInterval = 50; // milliseconds

class Reader {
public:
    Reader(QSettings& settings, QStringList& problems)
        : m_settings(settings)
        , m_problems(problems) {}

    void port(const char* key, quint16& target) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        // Port 0 would mean "any free port" to listen on and nowhere to send to.
        bool ok = false;
        const uint number = value.toString().toUInt(&ok);
        if (ok && number >= 1 && number <= 65535)
            target = static_cast<quint16>(number);
        else
            complain(key, value.toString());
    }

    // A port where 0 means "off".
    void portOrOff(const char* key, quint16& target) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (value.isValid() && value.toString().trimmed() == QLatin1String("0"))
            target = 0;
        else
            port(key, target);
    }

    // Any IPv4 or IPv6 address to listen on; empty or "*" for every interface.
    void listenAddress(const char* key, QHostAddress& target) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        const QString text = value.toString().trimmed();
        const QHostAddress parsed(text);
        if (text.isEmpty() || text == QLatin1String("*"))
            target = QHostAddress(QHostAddress::Any);
        else if (!parsed.isNull())
            target = parsed;
        else
            complain(key, value.toString());
    }

    // A text that goes on the network as it is (a host name, a token, an MQTT topic): no spaces or
    // control characters, and for a topic no wildcard. False when one is there and refused.
    enum class Word { Plain, Topic, Secret };
    bool word(const char* key, QString& target, Word kind = Word::Plain) {
        const bool topic = kind == Word::Topic;
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return true;
        // The ini reader splits a value at its commas; the text is what was written.
        const QString text = value.userType() == QMetaType::QStringList
                                 ? value.toStringList().join(QLatin1Char(',')).trimmed()
                                 : value.toString().trimmed();
        const bool bad = std::any_of(text.cbegin(), text.cend(), [topic](QChar c) {
            return c.unicode() <= ' ' || c.unicode() == 127 ||
                   (topic && (c == QLatin1Char('+') || c == QLatin1Char('#')));
        });
        // An empty secret would mean none asked: written on purpose, it is refused instead.
        if (!bad && text.size() <= 256 && !(kind == Word::Secret && text.isEmpty())) {
            target = text;
            return true;
        }
        if (kind == Word::Secret)
            complainOfSecret(key);
        else
            complain(key, text);
        return false;
    }

    // Loops run on these intervals: one below `minimum` (a mistyped 0) would spin or pile up.
    void millis(const char* key, std::chrono::milliseconds& target, int minimum = 0) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        bool ok = false;
        const int number = value.toString().toInt(&ok);
        if (ok && number >= minimum)
            target = std::chrono::milliseconds(number);
        else
            complain(key, value.toString());
    }

    void address(const char* key, QHostAddress& target) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        const QHostAddress parsed(value.toString());
        if (parsed.protocol() == QAbstractSocket::IPv4Protocol)
            target = parsed;
        else
            complain(key, value.toString());
    }

    // 0 or 1 (false/true also read).
    void flag(const char* key, bool& target) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("1") || text == QLatin1String("true"))
            target = true;
        else if (text == QLatin1String("0") || text == QLatin1String("false"))
            target = false;
        else
            complain(key, value.toString());
    }

    // A whole number from `minimum` to `maximum`.
    void number(const char* key, int& target, int minimum, int maximum) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (!value.isValid())
            return;
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        if (ok && number >= minimum && number <= maximum)
            target = number;
        else
            complain(key, value.toString());
    }

    // An absolute http:// or https:// address with a host.
    void webUrl(const char* key, QString& target) {
        QString text;
        if (!m_settings.contains(QLatin1String(key)) || !word(key, text))
            return;
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty() &&
            (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            target = text;
        else
            complain(key, text);
    }

    // The ini reader splits a value at its commas and trims the parts: they are joined again
    // with `comma` (", " for a name such as "Rossi, Mario").
    void text(const char* key, QString& target, const QString& comma = QStringLiteral(",")) {
        const QVariant value = m_settings.value(QLatin1String(key));
        if (value.userType() == QMetaType::QStringList)
            target = value.toStringList().join(comma);
        else if (value.isValid())
            target = value.toString();
    }

private:
    void complain(const char* key, const QString& value) {
        m_problems << QStringLiteral("%1: valore non valido \"%2\"").arg(QLatin1String(key), value);
    }
    // A secret refused is named by its key alone: its value goes nowhere.
    void complainOfSecret(const char* key) {
        m_problems
            << QStringLiteral("%1: valore non valido (non mostrato)").arg(QLatin1String(key));
    }

    QSettings& m_settings;
    QStringList& m_problems;
};

} // namespace

QString DeploymentSettings::FileName(const QString& exeDir) {
    return exeDir + QStringLiteral("calidra.ini");
}

QStringList DeploymentSettings::Apply(const QString& fileName, ConsoleConfig& config) {
    QStringList problems;
    if (!QFileInfo::exists(fileName))
        return problems;
    QSettings settings(fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        problems << QStringLiteral("%1: file non leggibile").arg(fileName);
        return problems;
    }
    Reader read(settings, problems);
    read.port("Network/DevicePort", config.devicePort);
    read.port("Network/DeviceCommandPort", config.deviceCommandPort);
    read.port("Network/DebugPort", config.debugPort);
    read.port("Network/CompanionInPort", config.companionInPort);
    read.port("Network/CompanionOutPort", config.companionOutPort);
    read.port("Network/HttpPort", config.httpPort);
    read.address("Network/BroadcastAddress", config.broadcastAddress);
    read.port("Network/BroadcastPort", config.broadcastPort);
    read.millis("Timing/WhoDelayMs", config.whoDelay);
    read.millis("Timing/WatchdogIntervalMs", config.watchdogInterval, kMinimumLoopInterval);
    read.millis("Timing/DiscoveryStep1Ms", config.discoveryStep1, kMinimumLoopInterval);
    read.millis("Timing/DiscoveryStep2Ms", config.discoveryStep2, kMinimumLoopInterval);
    read.millis("Timing/DiscoveryStep3Ms", config.discoveryStep3, kMinimumLoopInterval);
    read.millis("Timing/DiscoveryStep4Ms", config.discoveryStep4, kMinimumLoopInterval);
    read.millis("Timing/StartupDelayMs", config.startupDelay);
    read.flag("Display/Animations", config.animations);
    read.text("Maintenance/PasswordHash", config.maintenancePasswordHash);
    read.text("Maintenance/PasswordSalt", config.maintenancePasswordSalt);
    read.portOrOff("Web/Port", config.webPort);
    read.listenAddress("Web/Address", config.webAddress);
    // A token that cannot be used keeps the page closed rather than open to anyone.
    config.webAccessTokenRefused =
        !read.word("Web/AccessToken", config.webAccessToken, Reader::Word::Secret);
    read.flag("Web/LabBoard", config.webLabBoard);
    read.webUrl("Web/PageUrl", config.webPageUrl);
    read.word("Mqtt/Host", config.mqttHost);
    read.port("Mqtt/Port", config.mqttPort);
    read.word("Mqtt/ClientId", config.mqttClientId);
    read.word("Mqtt/TopicPrefix", config.mqttTopicPrefix, Reader::Word::Topic);
    read.word("Mqtt/Username", config.mqttUsername);
    read.text("Mqtt/Password", config.mqttPassword); // any text; never in a problem line
    read.text("Mqtt/CaFile", config.mqttCaFile);
    // The library takes 5 s at least; a day is far past any use.
    read.number("Mqtt/KeepAliveSeconds", config.mqttKeepAliveSeconds, 5, 86400);
    read.flag("Record/Enabled", config.record);
    read.text("Record/Operator", config.recordOperator, QStringLiteral(", "));
    // A hash that cannot be used (damaged, or with absurd parameters) counts as none set.
    QString problem;
    if (!MaintenancePassword::Read(config.maintenancePasswordSalt, config.maintenancePasswordHash,
                                   &problem) &&
        !problem.isEmpty()) {
        problems << problem;
        config.maintenancePasswordHash.clear();
        config.maintenancePasswordSalt.clear();
    }
    problems << NotifySettings::Read(settings, config.notify);
    if (const QString exposed = ExposedSecrets(fileName, settings); !exposed.isEmpty())
        problems << exposed;
    return problems;
}

QString DeploymentSettings::ExposedSecrets(const QString& fileName, const QSettings& settings) {
    // A password or token others can read is as good as given away: said once at each start.
    // A group the installer chose may read it; every user may not.
    if (!(QFileInfo(fileName).permissions() & QFileDevice::ReadOther))
        return {};
    QStringList secrets;
    for (const char* key : {"Web/AccessToken", "Mqtt/Password", "Notify/Password"}) {
        const QVariant value = settings.value(QLatin1String(key));
        if (!value.toString().isEmpty() || !value.toStringList().isEmpty())
            secrets << QLatin1String(key);
    }
    if (secrets.isEmpty())
        return {};
    return QStringLiteral("%1: leggibile da tutti gli utenti ma contiene %2: renderlo leggibile "
                          "solo dal proprietario (chmod 600)")
        .arg(fileName, secrets.join(QStringLiteral(", ")));
}
