#pragma once

#include "core/ConsoleConfig.h"
#include "core/NotifySettings.h"
#include "core/ProcessEvents.h"
#include "notify/NotificationSender.h"
#include "notify/NotificationTexts.h"
#include "notify/RepeatLimiter.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Tells the lab what it should know without looking at the console, as a listener of the
// session's events: an alarm raised, the emergency stop, the link lost while a preparation runs
// and its return, a preparation ended, the console closing while one runs (the events chosen by
// [Notify] Events=). Each message names the reactor and gives the status page's address when the
// page is on. An alarm bit (and the link) is told at most once per repeat interval; its next
// message says how many times it happened meanwhile. Delivery runs on the sender's own thread;
// the operator log gets one line per change of its state ("Notifiche non recapitate: <motivo>",
// "Notifiche di nuovo recapitate"). Created, fed and stopped on the UI thread.
class Notifier final : public QObject, public IProcessListener {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notifier)

public:
    using Millis = std::chrono::milliseconds;
    using LogLine = std::function<void(const QString&)>;

    struct Limits {
        Millis alarmRepeat{std::chrono::minutes(5)}; // one message per alarm bit in this time
        Millis closeGrace{120}; // what is queued at close may still leave in this time
        NotificationSender::Limits sender;
    };

    // `pageUrl`: the status page's address, empty without one (see PageUrl).
    Notifier(const NotifySettings& settings, QString pageUrl, LogLine logLine, Limits limits,
             QObject* parent = nullptr);
    ~Notifier() override;

    void onProcessEvent(const ProcessEvent& event) override;

    // What is queued gets closeGrace to leave, then every transfer is abandoned: returns within
    // closeGrace and a few milliseconds, whatever the servers do. Nothing is sent after it.
    void stop();

    bool delivering() const { return m_delivering; }
    const NotificationSender& sender() const { return *m_sender; }

    // "http://<host>:<port>/" for the status page when [Web] Port is on: its listening address,
    // or this computer's name when it listens on every interface. Empty when the page is off.
    static QString PageUrl(const ConsoleConfig& config);

private:
    void send(const Notification& notification);
    void stateChanged(bool delivering, const QString& reason);
    QString reactor() const;

    const NotifySettings m_settings;
    const NotificationTexts m_texts;
    const LogLine m_logLine;
    const Limits m_limits;
    RepeatLimiter m_repeats;
    std::unique_ptr<NotificationSender> m_sender;
    bool m_delivering = true;

    // What the events told so far.
    QString m_registryName;
    QString m_reportedName;
    QString m_preparation;              // the open preparation's name; empty: none
    bool m_running = false;             // as the last status said
    std::optional<float> m_temperature; // the last one read
    QString m_lostDuring;               // the preparation the link was lost in, when that was told
    std::optional<Events::PreparationEnded> m_closedByClosing; // told with the closing
};
