// The [Notify] keys of calidra.ini: read, refused one by one like the other keys, the password
// never shown.
#include "core/DeploymentSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

ConsoleConfig applied(const QByteArray& ini, QStringList* problems) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("calidra.ini"));
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(ini);
    // As an installer leaves a file with secrets: its owner's alone (others reading it is warned).
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    ConsoleConfig config;
    *problems = DeploymentSettings::Apply(name, config);
    return config;
}

TEST(NotifySettingsTest, OffUnlessAWebhookOrAMailServerIsSet) {
    QStringList problems;
    const ConsoleConfig config = applied("[Notify]\nWebhookFormat=ntfy\nEvents=alarm\n", &problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_FALSE(config.notify.enabled());
    EXPECT_FALSE(ConsoleConfig().notify.enabled());
    EXPECT_EQ(ConsoleConfig().notify.events, unsigned(NotifySettings::AllEvents));
}

TEST(NotifySettingsTest, KeysAreRead) {
    QStringList problems;
    const ConsoleConfig config =
        applied("[Notify]\nWebhook=https://ntfy.lab/reattori?x=1\nWebhookFormat=Slack\n"
                "SmtpUrl=smtp://mail.lab:587\nFrom=calidra@lab.example\n"
                "To=chi@lab.example, capo@lab.example\nUsername=calidra\n"
                "Password=\"una frase, con; segni\"\nEvents=alarm, Ended\n",
                &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    const NotifySettings& n = config.notify;
    EXPECT_TRUE(n.enabled());
    EXPECT_EQ(n.webhook, QStringLiteral("https://ntfy.lab/reattori?x=1"));
    EXPECT_EQ(n.webhookFormat, NotifySettings::WebhookFormat::Slack);
    EXPECT_EQ(n.smtpUrl, QStringLiteral("smtp://mail.lab:587"));
    EXPECT_EQ(n.from, QStringLiteral("calidra@lab.example"));
    EXPECT_EQ(n.to,
              (QStringList{QStringLiteral("chi@lab.example"), QStringLiteral("capo@lab.example")}));
    EXPECT_EQ(n.username, QStringLiteral("calidra"));
    EXPECT_EQ(n.password, QStringLiteral("una frase, con; segni"));
    EXPECT_EQ(n.events, unsigned(NotifySettings::Alarm | NotifySettings::Ended));
}

TEST(NotifySettingsTest, BadValuesAreReportedAndIgnored) {
    const struct {
        QByteArray ini;
        const char* problem; // the one problem reported, from its beginning
    } cases[] = {
        {"Webhook=ftp://lab/x\n", "Notify/Webhook: valore non valido (non mostrato)"},
        {"Webhook=https://\n", "Notify/Webhook: valore non valido"},
        {"Webhook=https://lab/a b\n", "Notify/Webhook: valore non valido"},
        {"Webhook=https://u:s3gr3t0@lab/x\n", "Notify/Webhook: credenziali nell'indirizzo"},
        {"WebhookFormat=xml\n", "Notify/WebhookFormat: valore non valido \"xml\""},
        {"SmtpUrl=http://mail.lab\nFrom=a@lab.example\nTo=b@lab.example\n",
         "Notify/SmtpUrl: valore non valido"},
        {"SmtpUrl=smtp://u:s3gr3t0@mail.lab\nFrom=a@lab.example\nTo=b@lab.example\n",
         "Notify/SmtpUrl: credenziali nell'indirizzo"},
        {"SmtpUrl=smtp://mail.lab\nTo=b@lab.example\n", "Notify/SmtpUrl: servono From e To"},
        {"SmtpUrl=smtp://mail.lab\nFrom=a@lab.example\n", "Notify/SmtpUrl: servono From e To"},
        {"From=Calidra <a@lab.example>\n", "Notify/From: valore non valido"},
        {"From=a@lab.example\\r\\nBcc: x@y\n", "Notify/From: valore non valido"},
        {"To=b@lab.example, nobody\n", "Notify/To: valore non valido"},
        {"To=\" , \"\n", "Notify/To: valore non valido"},
        {"Username=two words\n", "Notify/Username: valore non valido"},
        {"Username=u\nPassword=\"s3gr3t0\\nBcc\"\n",
         "Notify/Password: valore non valido (non mostrato)"},
        {"Password=s3gr3t0\n", "Notify/Password: ignorata senza Username"},
        {"Events=alarm, fire\n", "Notify/Events: valore non valido \"alarm,fire\""},
        {"Events=\n", "Notify/Events: valore non valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.toStdString());
        QStringList problems;
        const ConsoleConfig config = applied("[Notify]\n" + c.ini, &problems);
        ASSERT_EQ(problems.size(), 1) << problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(problems.first().startsWith(QLatin1String(c.problem)))
            << problems.first().toStdString();
        EXPECT_FALSE(problems.first().contains(QStringLiteral("s3gr3t0")))
            << problems.first().toStdString();
        // Ignored: the default stays.
        const ConsoleConfig defaults;
        EXPECT_TRUE(config.notify.webhook.isEmpty());
        EXPECT_EQ(config.notify.webhookFormat, defaults.notify.webhookFormat);
        EXPECT_EQ(config.notify.events, defaults.notify.events);
        EXPECT_TRUE(config.notify.password.isEmpty());
    }
}

} // namespace
