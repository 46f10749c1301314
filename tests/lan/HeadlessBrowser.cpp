#include "HeadlessBrowser.h"

#include "tests/support/EndsWithTest.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

HeadlessBrowser::HeadlessBrowser() = default;

HeadlessBrowser::~HeadlessBrowser() {
    if (m_process.state() != QProcess::NotRunning) {
        call(QStringLiteral("Browser.close"), {}, false, std::chrono::seconds(2));
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    for (int fd : {m_toBrowser, m_fromBrowser})
        if (fd >= 0)
            ::close(fd);
}

QString HeadlessBrowser::program() {
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

bool HeadlessBrowser::start() {
    int toBrowser[2];
    int fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
        return false;
    endsWithTest(m_process, [toBrowser, fromBrowser] {
        // The browser reads its commands on 3 and writes its answers on 4.
        for (const auto& [from, to] : {std::pair{toBrowser[0], 3}, std::pair{fromBrowser[1], 4}}) {
            if (from == to)
                ::fcntl(to, F_SETFD, 0); // kept open across exec
            else
                ::dup2(from, to);
        }
    });
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program(),
                    {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                     QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                     QStringLiteral("--no-first-run"),
                     QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                     // Without it Chromium run as root makes /usr/lib/chromium/extensions.
                     QStringLiteral("--disable-extensions"),
                     QStringLiteral("--user-data-dir=") + m_profile.path(),
                     QStringLiteral("--remote-debugging-pipe"), QStringLiteral("about:blank")});
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    m_toBrowser = toBrowser[1];
    m_fromBrowser = fromBrowser[0];
    return m_process.waitForStarted();
}

bool HeadlessBrowser::open(const QString& url) {
    const auto target =
        call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), url}}, false);
    if (!target)
        return false;
    const auto attached =
        call(QStringLiteral("Target.attachToTarget"),
             {{QStringLiteral("targetId"), target->value(QStringLiteral("targetId"))},
              {QStringLiteral("flatten"), true}},
             false);
    if (!attached)
        return false;
    m_session = attached->value(QStringLiteral("sessionId")).toString();
    return !m_session.isEmpty();
}

std::optional<QJsonValue> HeadlessBrowser::evaluate(const QString& expression) {
    const auto result =
        call(QStringLiteral("Runtime.evaluate"),
             {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}});
    if (!result || result->contains(QStringLiteral("exceptionDetails")))
        return std::nullopt;
    return result->value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

QByteArray HeadlessBrowser::screenshot(int width, int height) {
    call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
         {{QStringLiteral("width"), width},
          {QStringLiteral("height"), height},
          {QStringLiteral("deviceScaleFactor"), 1},
          {QStringLiteral("mobile"), false}});
    const auto shot = call(QStringLiteral("Page.captureScreenshot"),
                           {{QStringLiteral("format"), QStringLiteral("png")}});
    return shot ? QByteArray::fromBase64(shot->value(QStringLiteral("data")).toString().toLatin1())
                : QByteArray();
}

std::optional<QJsonObject> HeadlessBrowser::call(const QString& method, const QJsonObject& params,
                                                 bool inPage, std::chrono::milliseconds deadline) {
    const int id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (inPage)
        message.insert(QStringLiteral("sessionId"), m_session);
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n =
            ::write(m_toBrowser, bytes.constData() + sent, std::size_t(bytes.size() - sent));
        if (n <= 0)
            return std::nullopt;
        sent += n;
    }
    const QDeadlineTimer expiry(deadline);
    for (;;) {
        // Every whole message waiting; events and other answers are passed over.
        for (qsizetype end; (end = m_pending.indexOf('\0')) >= 0;) {
            const QJsonObject answer = QJsonDocument::fromJson(m_pending.first(end)).object();
            m_pending.remove(0, end + 1);
            if (answer.value(QStringLiteral("id")).toInt() == id) {
                if (answer.contains(QStringLiteral("error")))
                    return std::nullopt;
                return answer.value(QStringLiteral("result")).toObject();
            }
        }
        pollfd fd{m_fromBrowser, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(std::max<qint64>(1, expiry.remainingTime())));
        if (ready <= 0)
            return std::nullopt;
        char piece[65536];
        const ssize_t n = ::read(m_fromBrowser, piece, sizeof piece);
        if (n <= 0)
            return std::nullopt;
        m_pending.append(piece, n);
    }
}
