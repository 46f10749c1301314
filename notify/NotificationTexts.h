#pragma once

#include "core/ProcessEvents.h"
#include "notify/Notification.h"

#include <QString>
#include <optional>

// The Italian texts of the notifications, each naming the reactor and ending with the status
// page's address when the page is on. Plain functions of what they are given.
class NotificationTexts final {
public:
    // `pageUrl`: "http://host:port/", or empty without a status page.
    explicit NotificationTexts(QString pageUrl)
        : m_pageUrl(std::move(pageUrl)) {}

    // `times`: how many times it happened since its last message (1: just now).
    Notification alarmRaised(const QString& reactor, int bit, std::optional<float> temperature,
                             int times, qint64 timeMs) const;
    Notification emergencyStop(const QString& reactor, const QString& preparation,
                               std::optional<float> temperature, int times, qint64 timeMs) const;
    Notification linkLost(const QString& reactor, const QString& preparation,
                          std::optional<float> temperature, int times, qint64 timeMs) const;
    Notification linkBack(const QString& reactor, const QString& preparation, qint64 timeMs) const;
    Notification preparationEnded(const QString& reactor, const Events::PreparationEnded& ended,
                                  qint64 timeMs) const;
    // The console closes while the preparation `ended` (as console_closed) was running.
    Notification consoleClosing(const QString& reactor, const Events::PreparationEnded& ended,
                                qint64 timeMs) const;

    // `count` notifications folded into one while a channel could not keep up; `last` is the
    // latest of them, `priority` the highest (emergency and alarm ranks above 5 count as 5).
    static Notification Folded(const Notification& last, int count, int priority);

    // The outcome's one Italian text (core/Outcome.h): "completata", "arresto di emergenza", ….
    static QString OutcomeText(const QString& outcome);
    // "1 h 02 min 05 s", "12 min 05 s", "45 s".
    static QString Duration(qint64 ms);
    // "123,4 °C".
    static QString Temperature(float celsius);

private:
    Notification make(const QString& kind, const QString& reactor, QString title, QString text,
                      int priority, qint64 timeMs) const;
    void addSummary(Notification& n, const Events::PreparationEnded& ended, qint64 timeMs) const;

    QString m_pageUrl;
};
