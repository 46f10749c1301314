// A real Prometheus with the shipped rules scraping the real console, which the simulator feeds:
// the console's metrics parse (a preparation name with characters the format escapes comes back
// whole), every rule evaluates without error on them and none fires for a quiet reactor, and the
// emergency stop fires at the first evaluation after the scrape that sees it.
#include "PrometheusServer.h"
#include "tests/e2e/LiveConsole.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using namespace std::chrono_literals;

quint16 FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The labels of the console's one calidra_info series, as Prometheus stored them; empty before
// the first scrape.
QJsonObject InfoLabels(const PrometheusServer& prometheus) {
    const QJsonArray result = prometheus.query(QStringLiteral("calidra_info"));
    return result.size() == 1 ? result.first().toObject().value(QStringLiteral("metric")).toObject()
                              : QJsonObject();
}

QJsonObject FindAlert(const PrometheusServer& prometheus, const QString& name) {
    for (const QJsonValue alert : prometheus.alerts())
        if (alert.toObject()
                .value(QStringLiteral("labels"))
                .toObject()
                .value(QStringLiteral("alertname"))
                .toString() == name)
            return alert.toObject();
    return {};
}

// Each rule's time of last evaluation, by name.
QMap<QString, QString> LastEvaluations(const PrometheusServer& prometheus) {
    QMap<QString, QString> times;
    for (const QJsonValue rule : prometheus.rules())
        times.insert(rule.toObject().value(QStringLiteral("name")).toString(),
                     rule.toObject().value(QStringLiteral("lastEvaluation")).toString());
    return times;
}

TEST(ConsoleAlertsTest, TheEmergencyStopFiresInPrometheusAtTheFirstEvaluationThatSeesIt) {
    ASSERT_FALSE(PrometheusServer::program().isEmpty())
        << "prometheus is missing: install the Debian package prometheus (scripts/setup does)";
    const quint16 webPort = FreeTcpPort();
    const QString token = QStringLiteral("prom-e2e");
    LiveConsole live;
    live.setExtraSettings(QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\nAccessToken=%2\n")
                              .arg(webPort)
                              .arg(token));
    // Prometheus first: it takes a few seconds to hand the target to its scraper.
    PrometheusServer prometheus;
    ASSERT_TRUE(prometheus.start(QStringLiteral("127.0.0.1:%1").arg(webPort), token,
                                 {QStringLiteral(CALIDRA_ALERT_RULES)}))
        << prometheus.failure().toStdString();
    live.start();

    // Scraped with the token: the reactor named, with the firmware the simulator reports.
    QJsonObject info;
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] {
            info = InfoLabels(prometheus);
            return info.value(QStringLiteral("firmware")).toString() ==
                   QLatin1String("SIM-0.1.0.0");
        },
        60s))
        << QJsonDocument(info).toJson().toStdString() << prometheus.logTail().toStdString();
    const QString device = info.value(QStringLiteral("device")).toString();
    EXPECT_FALSE(device.isEmpty());
    EXPECT_FALSE(info.contains(QStringLiteral("preparation"))); // none open: an empty label

    // The device names a preparation; quotes and a backslash travel escaped and come back whole.
    const QString preparation = QStringLiteral(R"(Lotto "A" \ 7)");
    live.simCommand(QStringLiteral("send PREP=") + preparation);
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] {
            info = InfoLabels(prometheus);
            return info.value(QStringLiteral("preparation")).toString() == preparation;
        },
        20s))
        << QJsonDocument(info).toJson().toStdString();

    // Every rule evaluated again on these metrics: no evaluation error (a join that matches more
    // than one series, say), and nothing pending or firing for a quiet reactor.
    const QMap<QString, QString> seenAt = LastEvaluations(prometheus);
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] {
            const QMap<QString, QString> now = LastEvaluations(prometheus);
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                if (it.value() == seenAt.value(it.key()))
                    return false;
            return !now.isEmpty();
        },
        20s));
    const QJsonArray rules = prometheus.rules();
    EXPECT_FALSE(rules.isEmpty());
    for (const QJsonValue rule : rules)
        EXPECT_EQ(rule.toObject().value(QStringLiteral("health")).toString(), QLatin1String("ok"))
            << rule.toObject().value(QStringLiteral("name")).toString().toStdString() << ": "
            << rule.toObject().value(QStringLiteral("lastError")).toString().toStdString();
    EXPECT_TRUE(prometheus.alerts().isEmpty())
        << QJsonDocument(prometheus.alerts()).toJson().toStdString();

    // The emergency stop: firing, with no hold time, within a scrape and an evaluation (plus the
    // console's quarter second to take its snapshot, and room for a loaded machine).
    const auto bound =
        PrometheusServer::kScrapeInterval + PrometheusServer::kEvaluationInterval + 250ms + 5s;
    QElapsedTimer clock;
    clock.start();
    live.simCommand(QStringLiteral("estop"));
    QJsonObject alert;
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] {
            alert = FindAlert(prometheus, QStringLiteral("CalidraEmergencyStop"));
            return alert.value(QStringLiteral("state")).toString() == QLatin1String("firing");
        },
        bound))
        << "not firing after " << clock.elapsed()
        << " ms: " << QJsonDocument(alert).toJson().toStdString();
    std::cout << "[          ] emergency stop firing in Prometheus " << clock.elapsed()
              << " ms after the device's stop\n";

    const QJsonObject labels = alert.value(QStringLiteral("labels")).toObject();
    EXPECT_EQ(labels.value(QStringLiteral("device")).toString(), device);
    EXPECT_EQ(labels.value(QStringLiteral("preparation")).toString(), preparation);
    EXPECT_EQ(labels.value(QStringLiteral("instance")).toString(),
              QStringLiteral("127.0.0.1:%1").arg(webPort));
    EXPECT_EQ(labels.value(QStringLiteral("severity")).toString(), QLatin1String("critical"));
    const QJsonObject annotations = alert.value(QStringLiteral("annotations")).toObject();
    EXPECT_EQ(annotations.value(QStringLiteral("summary")).toString(),
              QStringLiteral("Arresto di emergenza sul reattore ") + device);
    EXPECT_TRUE(annotations.value(QStringLiteral("description"))
                    .toString()
                    .contains(QStringLiteral("durante la preparazione «%1»").arg(preparation)))
        << annotations.value(QStringLiteral("description")).toString().toStdString();
}

} // namespace
