#pragma once

// What the notification tests share: a webhook receiver (Python's http.server) and an SMTP
// server (Debian's python3-aiosmtpd), each a real server on a free loopback port that records
// what it receives; a capture of every Qt log message; events fed through the real preparation
// tracker with the test's own times.

#include "core/PreparationTracker.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <vector>

namespace NotifyTest {

using TestSupport::waitUntil;

inline quint16 freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Debian's interpreter, where python3-aiosmtpd is installed (not whichever python3 is first on
// the PATH).
inline QString python() {
    return QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
}

inline QString script(const char* name) {
    return QStringLiteral(CALIDRA_NOTIFY_TEST_DIR "/") + QLatin1String(name);
}

// The lines of a JSON-lines file written by a receiver.
inline std::vector<QJsonObject> readRecord(const QString& path) {
    std::vector<QJsonObject> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            entries.push_back(QJsonDocument::fromJson(line).object());
    return entries;
}

// One of the Python servers on 127.0.0.1 and a free port, recording to a file of its own.
class PythonServer {
public:
    explicit PythonServer(const char* scriptName)
        : m_script(script(scriptName))
        , m_port(freeTcpPort()) {}
    virtual ~PythonServer() { stop(); }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    bool start(const QStringList& extra = {}) {
        if (!m_process.start(python(),
                             QStringList{m_script, QString::number(m_port), recordPath()} + extra))
            return false;
        return waitUntil(
            [this] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                return probe.waitForConnected(100);
            },
            std::chrono::seconds(15));
    }
    void stop() { m_process.kill(); }
    quint16 port() const { return m_port; }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QString recordPath() const { return path("record.jsonl"); }
    std::vector<QJsonObject> record() const { return readRecord(recordPath()); }
    bool waitForRecords(std::size_t count,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
        return waitUntil([&] { return record().size() >= count; }, deadline);
    }

private:
    QTemporaryDir m_dir;
    QString m_script;
    quint16 m_port;
    SpawnedProgram m_process;
};

// Records every POST; answers as its mode says: "ok", "refuse" (503), "reject" (400) or "stall"
// (reads the request and never answers).
class WebhookReceiver final : public PythonServer {
public:
    WebhookReceiver()
        : PythonServer("http_receiver.py") {
        setMode("ok");
    }
    bool start() { return PythonServer::start({path("mode")}); }
    void setMode(const char* mode) {
        QFile file(path("mode"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(mode);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/calidra").arg(port()); }
};

// Records every message accepted; offers STARTTLS with a self-signed certificate when asked.
class MailReceiver final : public PythonServer {
public:
    MailReceiver()
        : PythonServer("smtp_receiver.py") {}
    bool start(bool offerStartTls = false) {
        if (!offerStartTls)
            return PythonServer::start();
        const QString cert = path("cert.pem");
        const QString key = path("key.pem");
        SpawnedProgram openssl;
        const bool started = openssl.start(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key,
             QStringLiteral("-out"), cert},
            true);
        const bool made = started && openssl.waitForExit(std::chrono::seconds(30)) == 0;
        return made && PythonServer::start({cert, key});
    }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(port()); }
};

// Every Qt log message while it lives (the maintainer's log), from any thread.
class LogCapture final {
public:
    LogCapture() {
        Instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        Instance() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const {
        QMutexLocker lock(&m_lock);
        return m_messages;
    }

private:
    static LogCapture*& Instance() {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (LogCapture* self = Instance()) {
            QMutexLocker lock(&self->m_lock);
            self->m_messages << QString::fromUtf8(context.category ? context.category : "") +
                                    QStringLiteral(": ") + text;
            if (self->m_previous)
                self->m_previous(type, context, text);
        }
    }

    mutable QMutex m_lock;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

// Events as the session hands them out: through the real preparation tracker, each stamped with
// the time the test gives.
class EventFeed final {
public:
    explicit EventFeed(IProcessListener& listener)
        : m_tracker([&listener](const ProcessEvent& e,
                                const ProcessState& s) { listener.onProcessEvent(e, s); },
                    30 * 60 * 1000) {}
    void at(qint64 timeMs, ProcessEventData what) {
        m_tracker.handle(ProcessEvent{timeMs, std::move(what)});
    }
    const ProcessState& state() const { return m_tracker.state(); }

private:
    PreparationTracker m_tracker;
};

inline StatusSample running(float temperature, int phase = 1) {
    StatusSample sample;
    sample.running = true;
    sample.phase = phase;
    sample.temperature = temperature;
    sample.setPoint = 110;
    sample.timeLeft = 600;
    return sample;
}

} // namespace NotifyTest
