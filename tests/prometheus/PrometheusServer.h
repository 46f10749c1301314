#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <optional>

// Debian's Prometheus on 127.0.0.1 and a free port, with a configuration and a storage of its own
// in a temporary folder: one scrape job "calidra" with one target, the given rule files, and
// intervals of a second, so an alert without a hold time fires within seconds.
class PrometheusServer final {
public:
    static constexpr std::chrono::milliseconds kScrapeInterval{1000};
    static constexpr std::chrono::milliseconds kEvaluationInterval{1000};

    PrometheusServer();
    ~PrometheusServer();
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    // The executable, or empty when the Debian package prometheus is not installed.
    static QString program();

    // Starts it scraping `target` ("host:port") with `token` as the bearer credential, and waits
    // until it answers as ready; false with the reason in failure() otherwise.
    bool start(const QString& target, const QString& token, const QStringList& ruleFiles);
    QString failure() const { return m_failure; }
    // The end of what it logged, for a failing test's message.
    QString logTail() const;

    // The "data" member of a successful answer of the HTTP API, nothing on any failure.
    std::optional<QJsonValue> api(const QString& pathAndQuery) const;
    // An instant query's result (vector samples: "metric" and "value"); empty on failure.
    QJsonArray query(const QString& promql) const;
    QJsonArray alerts() const; // /api/v1/alerts: pending and firing alerts
    QJsonArray rules() const;  // every rule of every group of /api/v1/rules

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    QProcess m_process;
    QString m_failure;
};
