// The [Web] and [Mqtt] keys of calidra.ini, and the MQTT topics' prefix.
#include "core/DeploymentSettings.h"
#include "core/LinkHealth.h"
#include "lan/LabNetwork.h"
#include "lan/MqttPublisher.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

ConsoleConfig applied(const QByteArray& ini, QStringList* problems = nullptr) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("calidra.ini"));
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(ini);
    // As an installer leaves a file with secrets: its owner's alone (others reading it is warned).
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    ConsoleConfig config;
    const QStringList found = DeploymentSettings::Apply(name, config);
    if (problems)
        *problems = found;
    return config;
}

TEST(LanSettingsTest, TheLabNetworkIsOffUnlessAsked) {
    const ConsoleConfig config = applied("[Network]\nDevicePort=12807\n");
    EXPECT_EQ(config.webPort, 0);
    EXPECT_EQ(config.webAddress, QHostAddress(QHostAddress::Any));
    EXPECT_TRUE(config.webAccessToken.isEmpty());
    EXPECT_TRUE(config.mqttHost.isEmpty());
    EXPECT_EQ(config.mqttPort, 1883);
}

TEST(LanSettingsTest, KeysAreReadAndBadValuesRefused) {
    QStringList problems;
    const ConsoleConfig config =
        applied("[Web]\nPort=8080\nAddress=192.168.1.5\nAccessToken=abc123\nLabBoard=1\n"
                "PageUrl=https://r1.lab.example/calidra/\n"
                "[Mqtt]\nHost=broker.lab\nPort=8883\nClientId=r1\n"
                "TopicPrefix=lab/r1/\nUsername=u\nPassword=p w\n"
                "CaFile=/etc/ca.pem\nKeepAliveSeconds=5\n",
                &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(config.webPort, 8080);
    EXPECT_EQ(config.webAddress, QHostAddress(QStringLiteral("192.168.1.5")));
    EXPECT_EQ(config.webAccessToken, QStringLiteral("abc123"));
    EXPECT_EQ(config.mqttHost, QStringLiteral("broker.lab"));
    EXPECT_EQ(config.mqttPort, 8883);
    EXPECT_EQ(config.mqttClientId, QStringLiteral("r1"));
    EXPECT_EQ(config.mqttPassword, QStringLiteral("p w"));
    EXPECT_EQ(config.mqttCaFile, QStringLiteral("/etc/ca.pem"));
    EXPECT_TRUE(config.webLabBoard);
    EXPECT_EQ(config.webPageUrl, QStringLiteral("https://r1.lab.example/calidra/"));
    EXPECT_EQ(config.mqttKeepAliveSeconds, 5);
    EXPECT_EQ(LabNetwork::TopicPrefix(config.mqttTopicPrefix, QStringLiteral("R1")),
              QStringLiteral("lab/r1"));

    const struct {
        const char* ini;
        const char* key;
    } bad[] = {
        {"[Web]\nPort=70000\n", "Web/Port"},
        {"[Web]\nPort=-1\n", "Web/Port"},
        {"[Web]\nAddress=somewhere\n", "Web/Address"},
        {"[Web]\nAccessToken=two words\n", "Web/AccessToken"},
        {"[Mqtt]\nPort=0\n", "Mqtt/Port"},
        {"[Mqtt]\nHost=a b\n", "Mqtt/Host"},
        {"[Mqtt]\nTopicPrefix=lab/#\n", "Mqtt/TopicPrefix"},
        {"[Mqtt]\nTopicPrefix=lab/+/x\n", "Mqtt/TopicPrefix"},
        {"[Web]\nLabBoard=yes\n", "Web/LabBoard"},
        {"[Web]\nPageUrl=javascript:alert(1)\n", "Web/PageUrl"},
        {"[Web]\nPageUrl=ftp://r1.lab/\n", "Web/PageUrl"},
        {"[Web]\nPageUrl=/relative/\n", "Web/PageUrl"},
        {"[Web]\nPageUrl=http://a b/\n", "Web/PageUrl"},
        {"[Mqtt]\nKeepAliveSeconds=4\n", "Mqtt/KeepAliveSeconds"},
        {"[Mqtt]\nKeepAliveSeconds=ten\n", "Mqtt/KeepAliveSeconds"},
    };
    for (const auto& c : bad) {
        const ConsoleConfig refused = applied(c.ini, &problems);
        ASSERT_EQ(problems.size(), 1) << c.ini;
        EXPECT_TRUE(problems.first().startsWith(QLatin1String(c.key)))
            << problems.first().toStdString();
        EXPECT_EQ(refused.webPort, 0);
        EXPECT_EQ(refused.mqttPort, 1883);
        EXPECT_TRUE(refused.mqttTopicPrefix.isEmpty());
        EXPECT_FALSE(refused.webLabBoard);
        EXPECT_TRUE(refused.webPageUrl.isEmpty());
        EXPECT_EQ(refused.mqttKeepAliveSeconds, 15);
    }
    // Port 0 is "off", said on purpose.
    EXPECT_EQ(applied("[Web]\nPort=0\n", &problems).webPort, 0);
    EXPECT_TRUE(problems.isEmpty());
}

// The page's address other reactors' boards link to: the configured one, or made from where the
// page listens, with the host name when it listens everywhere.
TEST(LanSettingsTest, ThePageUrlIsConfiguredOrMadeFromTheListeningAddress) {
    const QString host = QSysInfo::machineHostName().isEmpty() ? QStringLiteral("localhost")
                                                               : QSysInfo::machineHostName();
    const struct {
        QString address;
        QString configured;
        QString url;
    } cases[] = {
        {QStringLiteral("192.168.1.5"), {}, QStringLiteral("http://192.168.1.5:8080/")},
        {QStringLiteral("::1"), {}, QStringLiteral("http://[::1]:8080/")},
        {QStringLiteral("fe80::1"), {}, QStringLiteral("http://[fe80::1]:8080/")},
        {QStringLiteral("*"), {}, QStringLiteral("http://") + host + QStringLiteral(":8080/")},
        {QStringLiteral("*"), QStringLiteral("https://r1.lab/"), QStringLiteral("https://r1.lab/")},
    };
    for (const auto& c : cases) {
        QByteArray ini = "[Web]\nPort=8080\nAddress=" + c.address.toUtf8() + "\n";
        if (!c.configured.isEmpty())
            ini += "PageUrl=" + c.configured.toUtf8() + "\n";
        EXPECT_EQ(LabNetwork::PageUrl(applied(ini)), c.url) << c.address.toStdString();
    }
    // No page, no address: whatever PageUrl says, nothing links to a page that is not there.
    EXPECT_EQ(LabNetwork::PageUrl(applied("[Web]\nPageUrl=https://r1.lab/\n")), QString());
    EXPECT_EQ(LabNetwork::PageUrl(ConsoleConfig()), QString());
}

TEST(LanSettingsTest, ARefusedTokenKeepsThePageClosedAndIsNeverEchoed) {
    const struct {
        const char* name;
        QByteArray token;
    } cases[] = {
        {"a space", "correct horse battery staple"},
        {"over 256 characters", QByteArray(257, 'k')},
        {"a tab", "tab\tbed"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList problems;
        const ConsoleConfig config =
            applied("[Web]\nPort=8080\nAccessToken=" + c.token + "\n[Mqtt]\nPassword=hunter2 x\n",
                    &problems);
        EXPECT_TRUE(config.webAccessTokenRefused);
        EXPECT_TRUE(config.webAccessToken.isEmpty());
        EXPECT_EQ(problems,
                  QStringList{QStringLiteral("Web/AccessToken: valore non valido (non mostrato)")});
    }
    // The ini reader splits a value at its commas: a token with one is still read whole.
    QStringList problems;
    const ConsoleConfig commas = applied("[Web]\nPort=8080\nAccessToken=a,b,c\n", &problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_FALSE(commas.webAccessTokenRefused);
    EXPECT_EQ(commas.webAccessToken, QStringLiteral("a,b,c"));
}

// One console keeps one topic: the default prefix comes from the client id (by default from the
// host name), which does not change as devices are heard. Every level is made of safe characters.
TEST(LanSettingsTest, TheDefaultTopicComesFromTheClientIdOnALevelOfItsOwn) {
    const struct {
        QString configured;
        QString clientId;
        QString prefix;
    } cases[] = {
        {{}, QStringLiteral("calidra-r1pc"), QStringLiteral("calidra/r1pc")},
        {{}, QStringLiteral("reattore 2/b#+"), QStringLiteral("calidra/reattore_2_b__")},
        {{}, QStringLiteral("calidra-"), QStringLiteral("calidra/calidra-")},
        {QStringLiteral("lab/r1/"), QStringLiteral("calidra-r1pc"), QStringLiteral("lab/r1")},
        {QStringLiteral("lab/r\x01\x1b/z") + QChar(0) + QChar(0x85),
         {},
         QStringLiteral("lab/r__/z__")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabNetwork::TopicPrefix(c.configured, c.clientId), c.prefix)
            << c.clientId.toStdString();
    EXPECT_EQ(LabNetwork::TopicPrefix({}, {}),
              LabNetwork::TopicPrefix({}, MqttPublisher::DefaultClientId()));
}

// What the library would refuse in a topic, or what would make another topic or a filter of it,
// becomes "_"; letters from any script stay.
TEST(LanSettingsTest, ATopicLevelHoldsOnlySafeCharacters) {
    const QString emoji = QString::fromUcs4(U"\U0001F9EA");
    const QString nonCharacter = QString::fromUcs4(U"\U0001FFFE");
    const struct {
        QString text;
        QString level;
    } cases[] = {
        {QStringLiteral("Réattore ß 漢") + emoji, QStringLiteral("Réattore_ß_漢") + emoji},
        {QStringLiteral("a+b#c/d"), QStringLiteral("a_b_c_d")},
        {QStringLiteral("R") + QChar(0) + QStringLiteral("1"), QStringLiteral("R_1")},
        {QStringLiteral("R\r\n\t\x1b\x7f") + QChar(0x9F), QStringLiteral("R______")},
        {QStringLiteral("R") + QChar(0xFDD0) + QChar(0xFFFF) + QChar(0xD800) + nonCharacter,
         QStringLiteral("R_____")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MqttPublisher::TopicLevel(c.text), c.level) << c.text.toStdString();
}

TEST(LanSettingsTest, TheLinkTooltipCarriesANoteOnlyWhenThereIsOne) {
    LinkHealth health;
    const QString plain = health.describe();
    health.setNote([] { return QStringLiteral("MQTT connesso a h:1883"); });
    EXPECT_EQ(health.describe(), plain + QStringLiteral("\nMQTT connesso a h:1883"));
    health.setNote([] { return QString(); });
    EXPECT_EQ(health.describe(), plain);
}

// Without a configured id the client id carries a random part, made once per folder and kept:
// a host that knows the computer's name cannot guess it, a restart resumes the same session.
TEST(LanSettingsTest, TheDefaultClientIdHasARandomPartKeptAcrossStarts) {
    QTemporaryDir first;
    QTemporaryDir second;
    const QString id = MqttPublisher::PersistentClientId(first.path());
    EXPECT_TRUE(id.startsWith(MqttPublisher::DefaultClientId().left(8)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("-[0-9a-f]{16}$")).match(id).hasMatch())
        << id.toStdString();
    EXPECT_LE(id.size(), 8 + 40 + 17);
    EXPECT_EQ(MqttPublisher::PersistentClientId(first.path()), id) << "kept";
    EXPECT_NE(MqttPublisher::PersistentClientId(second.path()), id) << "random";
    EXPECT_EQ(QFile(first.filePath(QStringLiteral("mqtt-client-id"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // A damaged file is replaced, not used.
    QFile damaged(first.filePath(QStringLiteral("mqtt-client-id")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("calidra-x\n+#");
    damaged.close();
    const QString renewed = MqttPublisher::PersistentClientId(first.path());
    EXPECT_NE(renewed, id);
    EXPECT_EQ(MqttPublisher::PersistentClientId(first.path()), renewed);
}

} // namespace
