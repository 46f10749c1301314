#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <optional>

// Debian's Chromium without a display, driven over its DevTools pipe (file descriptors 3 and 4,
// one JSON message per NUL): opens a page and evaluates expressions in it, as a test's eyes.
class HeadlessBrowser final {
public:
    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    static QString program(); // empty when Chromium is not installed

    bool start();
    // Opens `url` in a new tab; false when the browser does not answer.
    bool open(const QString& url);
    // The value of `expression` in the page; nothing when it cannot be evaluated.
    std::optional<QJsonValue> evaluate(const QString& expression);
    // A PNG of the page as it is shown, `width` by `height` CSS pixels.
    QByteArray screenshot(int width, int height);

private:
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params,
                                    bool inPage = true,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(20));

    QTemporaryDir m_profile;
    QProcess m_process;
    int m_toBrowser = -1;
    int m_fromBrowser = -1;
    int m_nextId = 1;
    QString m_session;
    QByteArray m_pending;
};
