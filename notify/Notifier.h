#pragma once

#include "core/ConsoleConfig.h"
#include "core/NotifySettings.h"
#include "core/ProcessEvents.h"
#include "core/ProcessState.h"
#include "notify/NotificationSender.h"
#include "notify/NotificationTexts.h"
#include "notify/RepeatLimiter.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Tells the lab what it should know without looking at the console, as a listener of the
// session's events: an alarm raised, the emergency stop, the link lost while a preparation runs
// and its return, a preparation ended, the console closing while one runs (the events chosen by
// [Notify] Events=). Each message names the reactor and gives the status page's address when the
// page is on. What the device is and does is read from the process state with each event, never
// kept here; an alarm or emergency stop the record already saw before this console started is not
// told again, and a message of the console's first moments waits (a few at most) until the
// reactor's name is known or the start-up is done. An alarm bit (and the link) is told at most
// once per repeat interval; its next message says how many times it happened meanwhile. Delivery
// runs on the sender's own thread; the operator log gets one line per change of its state
// ("Notifiche non recapitate: <motivo>", "Notifiche di nuovo recapitate"). Created, fed and stopped
// on the UI thread.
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

    // `pageUrl`: the status page's address, empty without one (LabNetwork::PageUrl).
    Notifier(const NotifySettings& settings, QString pageUrl, LogLine logLine, Limits limits,
             QObject* parent = nullptr);
    ~Notifier() override;

    void onProcessEvent(const ProcessEvent& event, const ProcessState& state) override;

    // What is queued gets closeGrace to leave, then every transfer is abandoned: returns within
    // closeGrace and a few milliseconds, whatever the servers do. Nothing is sent after it.
    void stop();

    bool delivering() const { return m_delivering; }
    const NotificationSender& sender() const { return *m_sender; }

    static constexpr std::size_t kMaxWaiting = 16; // messages waiting for the reactor's name

private:
    using Message = std::function<Notification(const QString& reactor)>;

    // Sent now, or kept until the reactor is named.
    void tell(const ProcessState& state, Message message);
    void release(const ProcessState& state);
    void send(const Notification& notification);
    void stateChanged(bool delivering, const QString& reason);
    static QString Reactor(const ProcessState& state);
    static std::optional<float> Temperature(const ProcessState& state);
    // The name of the run `serial`, open or just ended; empty: none.
    static QString RunName(const ProcessState& state, qint64 serial);

    const NotifySettings m_settings;
    const NotificationTexts m_texts;
    const LogLine m_logLine;
    const Limits m_limits;
    RepeatLimiter m_repeats;
    std::unique_ptr<NotificationSender> m_sender;
    bool m_delivering = true;

    // What was told, not what the device is (that is the state's).
    QString m_lostDuring; // the preparation the link was lost in, when that was told
    std::optional<Events::PreparationEnded> m_closedByClosing; // told with the closing
    std::vector<Message> m_waiting; // until the reactor is named or the start-up is done
    bool m_started = false;         // the console's start-up is done
};
