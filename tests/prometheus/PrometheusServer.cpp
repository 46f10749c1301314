/*
 * Runs a private Prometheus process for the tests. The constructor reserves a loopback port.
 * start() writes a YAML config into the temporary directory, launches the program with its own
 * storage and log there, and polls the runtime-info endpoint until it answers. query(), alerts()
 * and rules() all go through api(), which makes one blocking GET and unwraps the "data" member, so
 * they return empty until start() has succeeded. The destructor ends the process.
 */
#include "PrometheusServer.h"

#include "tests/support/EndsWithTest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

namespace {

// Listens on port 0 so the system assigns a free port, then releases it when the probe goes out of
// scope, leaving the port for Prometheus to bind.
quint16 freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Prometheus reads durations such as "250ms".
QString duration(std::chrono::milliseconds interval) {
    // For example, 1000 ms becomes "1000ms".
    return QString::number(interval.count()) + QStringLiteral("ms");
}

} // namespace

PrometheusServer::PrometheusServer()
    : m_port(freeTcpPort()) {}

// Asks the process to terminate and allows 5 s before killing it, then waits so it is reaped.
PrometheusServer::~PrometheusServer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString PrometheusServer::program() {
    return QStandardPaths::findExecutable(QStringLiteral("prometheus"));
}

bool PrometheusServer::start(const QString& target, const QString& token,
                             const QStringList& ruleFiles) {
    if (program().isEmpty()) {
        m_failure = QStringLiteral("prometheus is missing: install the Debian package prometheus "
                                   "(scripts/setup does)");
        return false;
    }
    // JSON is YAML: the strings are quoted as JSON quotes them.
    const auto quoted = [](const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
            .chopped(1)
            .mid(1);
    };
    QString rules;
    // One list item per rule file. With no files, "rule_files:" is left with no items.
    for (const QString& file : ruleFiles)
        rules += QStringLiteral("  - %1\n").arg(quoted(file));
    QFile config(m_dir.filePath(QStringLiteral("prometheus.yml")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("cannot write ") + config.fileName();
        return false;
    }
    // scrape_timeout equals scrape_interval because Prometheus rejects a timeout longer than the
    // interval.
    config.write(QStringLiteral("global:\n"
                                "  scrape_interval: %1\n"
                                "  scrape_timeout: %1\n"
                                "  evaluation_interval: %2\n"
                                "rule_files:\n%3"
                                "scrape_configs:\n"
                                "  - job_name: calidra\n"
                                "    authorization:\n"
                                "      credentials: %4\n"
                                "    static_configs:\n"
                                "      - targets: [%5]\n")
                     .arg(duration(kScrapeInterval), duration(kEvaluationInterval), rules,
                          quoted(token), quoted(target))
                     .toUtf8());
    config.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file in the temporary directory, and logTail() reads it back.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("prometheus.log")));
    m_process.setWorkingDirectory(m_dir.path());
    endsWithTest(m_process);
    m_process.start(
        program(), {QStringLiteral("--config.file=") + config.fileName(),
                    QStringLiteral("--storage.tsdb.path=") + m_dir.filePath(QStringLiteral("data")),
                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port),
                    QStringLiteral("--log.level=warn")});
    if (!m_process.waitForStarted()) {
        m_failure = QStringLiteral("prometheus did not start: ") + m_process.errorString();
        return false;
    }
    // Polls every 50 ms for up to 30 s, and gives up early if the process has exited.
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!api(QStringLiteral("/api/v1/status/runtimeinfo"))) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_failure = QStringLiteral("prometheus did not become ready: ") + logTail();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

QString PrometheusServer::logTail() const {
    QFile log(m_dir.filePath(QStringLiteral("prometheus.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Keeps only the last 4000 bytes so a failure message stays short.
    return QString::fromUtf8(log.readAll().right(4000));
}

std::optional<QJsonValue> PrometheusServer::api(const QString& pathAndQuery) const {
    // A manager per call and a local event loop make the request synchronous. The 5 s transfer
    // timeout bounds how long the loop can block.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + pathAndQuery));
    request.setTransferTimeout(5000);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    // An HTTP error, a body that is not JSON (an empty object) or a status other than "success"
    // all give nullopt.
    if (reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    if (answer.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return std::nullopt;
    return answer.value(QStringLiteral("data"));
}

QJsonArray PrometheusServer::query(const QString& promql) const {
    // PromQL is percent-encoded so braces, quotes and spaces survive inside the query string.
    const auto data = api(QStringLiteral("/api/v1/query?query=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(promql)));
    return data ? data->toObject().value(QStringLiteral("result")).toArray() : QJsonArray();
}

QJsonArray PrometheusServer::alerts() const {
    const auto data = api(QStringLiteral("/api/v1/alerts"));
    return data ? data->toObject().value(QStringLiteral("alerts")).toArray() : QJsonArray();
}

// Flattens the rules of every group into a single array in group order, which is empty when the
// API does not answer.
QJsonArray PrometheusServer::rules() const {
    QJsonArray all;
    const auto data = api(QStringLiteral("/api/v1/rules"));
    if (!data)
        return all;
    for (const QJsonValue group : data->toObject().value(QStringLiteral("groups")).toArray())
        for (const QJsonValue rule : group.toObject().value(QStringLiteral("rules")).toArray())
            all.append(rule);
    return all;
}
