// One process, one truth: sequences of events as the session hands them out, folded once and
// heard by the real listeners — the record (a real SQLite file), the lab network (LabStatus and
// the MQTT publisher against a real broker, the board built from what the broker carries) and the
// notifier (a real webhook receiver). Each case checks the fold's state and what every listener
// produced, so one test shows they agree.
#include "core/AlarmBits.h"
#include "core/LinkHealth.h"
#include "lan/LabBoard.h"
#include "lan/LabStatus.h"
#include "lan/MqttPublisher.h"
#include "notify/Notifier.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"
#include "tests/lan/LanTestSupport.h"
#include "tests/notify/NotifyTestSupport.h"
#include "tests/support/ProcessFeed.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TestSupport::waitUntil;

constexpr qint64 t0 = 1'714'557'600'000; // 2024-05-01 10:00 UTC
const QString kPage = QStringLiteral("http://reactor-pc:8080/");
const QString kEnd = QStringLiteral("Segnale di fine");

StatusSample Status(bool running, int phase, qint32 alarms = 0, qint32 timeLeft = 300) {
    StatusSample s;
    s.running = running;
    s.phase = phase;
    s.temperature = 80;
    s.setPoint = 90;
    s.timeLeft = timeLeft;
    s.alarmCode = alarms;
    return s;
}

// One console's listeners, as the session wires them, behind one fold.
class Console {
public:
    Console(const ConsoleConfig& config, quint16 broker, const QString& prefix,
            const QString& webhook)
        : recorder(config, [](const QString&) {})
        , status(health)
        , notifier(
              settings(webhook), kPage, [](const QString&) {}, limits())
        , mqtt(mqttSettings(broker, prefix), [](const QString&) {})
        , feed{&recorder, &status, &notifier} {
        feed.fold().setIdSource(std::bind_front(&Recorder::newPreparationId, &recorder));
        if (const auto unfinished = recorder.unfinished())
            feed.fold().setUnfinished(*unfinished, t0);
        if (const auto alarms = recorder.lastAlarmCode())
            feed.fold().setRecordedAlarms(*alarms);
        status.setPageUrl(kPage);
        status.setIntervals(10ms, 100ms);
        QObject::connect(&status, &LabStatus::snapshotReady, &mqtt, &MqttPublisher::publishState);
        QObject::connect(&status, &LabStatus::eventHappened, &mqtt, &MqttPublisher::publishEvent);
        mqtt.start();
        status.start();
    }
    ~Console() {
        status.stop();
        mqtt.stop();
        notifier.stop();
    }

    void at(qint64 ms, ProcessEventData what) { feed.at(t0 + ms, std::move(what)); }
    // Told whatever came before, and last: the end of what a case made the notifier say.
    void marker() {
        notifier.onProcessEvent(
            ProcessEvent{t0 + 3'600'000,
                         Events::PreparationEnded{std::nullopt, kEnd, Outcome::Completed, t0, 0,
                                                  std::nullopt, 0}},
            feed.state());
    }
    bool connected() {
        return waitUntil([this] { return mqtt.state() == MqttPublisher::State::Connected; });
    }

    LinkHealth health;
    Recorder recorder;
    LabStatus status;
    Notifier notifier;
    MqttPublisher mqtt;
    ProcessFeed feed;

private:
    static NotifySettings settings(const QString& webhook) {
        NotifySettings s;
        s.webhook = webhook;
        return s;
    }
    static Notifier::Limits limits() {
        Notifier::Limits l;
        l.sender.retryFirst = 50ms;
        return l;
    }
    static MqttPublisher::Settings mqttSettings(quint16 port, const QString& prefix) {
        MqttPublisher::Settings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.clientId = prefix;
        s.topicPrefix = QStringLiteral("lab/") + prefix;
        s.stateSpacing = 10ms;
        s.reconnectMin = 100ms;
        return s;
    }
};

using Steps = std::function<void(Console&)>;

// The run's beginning, as the console makes it: the name typed, the delayed "RUN", the device's
// first running message (its phase change comes first).
void Begin(Console& c) {
    c.at(-2, Events::DeviceAddressChanged{QStringLiteral("10.0.0.5")});
    c.at(-1, Events::DeviceChosen{QStringLiteral("R1")});
    c.at(0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
    c.at(100, Events::CommandSent{QStringLiteral("RUN"), CommandOrigin::TimedStep});
    c.at(200, Events::PhaseChanged{0, 1});
    c.at(200, Events::StatusDecoded{Status(true, 1)});
}

void EmergencyStop(Console& c, qint64 ms) {
    c.at(ms, Events::AlarmChanged{Alarm::EmergencyStop, true, 80});
    c.at(ms, Events::EmergencyShown{});
    c.at(ms, Events::StatusDecoded{Status(false, 1, Alarm::EmergencyStop)});
}

struct Case {
    const char* name;
    Steps before; // a console that stops without closing, when set
    Steps steps;  // the console under test
    // The run "Lotto 7" last started: its outcome ("" still open) and its record events.
    QString outcome;
    qint64 endedAtMs; // after t0
    std::vector<std::string> runEvents;
    // What the notifier told ("kind reactor outcome-text"), both consoles, in order.
    std::vector<std::string> notifications;
    std::vector<std::string> mqttEvents; // the console under test's, by kind
    bool emergency;                      // active after the steps
    std::vector<qint32> alarms;          // active after the steps
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"CompletedRun",
     {},
     [](Console& c) {
         Begin(c);
         c.at(1000, Events::PhaseChanged{1, 2});
         c.at(1000, Events::StatusDecoded{Status(true, 2)});
         c.at(2000, Events::PhaseChanged{2, 3});
         c.at(2000, Events::StatusDecoded{Status(false, 3)});
     },
     Outcome::Completed,
     2000,
     {"start", "command RUN", "phase 0>1", "phase 1>2", "phase 2>3", "end completed"},
     {"preparation_ended R1 completata"},
     {"preparation_started", "phase_changed", "phase_changed", "phase_changed",
      "preparation_ended completed"},
     false,
     {}},
    {"OperatorStop",
     {},
     [](Console& c) {
         Begin(c);
         c.at(3000, Events::PreparationNamed{QString()});
         c.at(3000, Events::CommandSent{QStringLiteral("STOP"), CommandOrigin::Operator});
         c.at(3500, Events::PhaseChanged{1, 0});
         c.at(3500, Events::StatusDecoded{Status(false, 0)});
     },
     Outcome::Stopped,
     3000,
     {"start", "command RUN", "phase 0>1", "command STOP", "end stopped"},
     {"preparation_ended R1 fermata"},
     {"preparation_started", "phase_changed", "preparation_ended stopped", "phase_changed"},
     false,
     {}},
    {"EmergencyStopAcknowledgedLate",
     {},
     [](Console& c) {
         Begin(c);
         EmergencyStop(c, 5000);
         c.at(65'000, Events::EmergencyAcknowledged{});
         c.at(65'000, Events::CommandSent{QStringLiteral("CLEARERROR"), CommandOrigin::Operator});
         c.at(65'100, Events::AlarmChanged{Alarm::EmergencyStop, false, 80});
         c.at(65'100, Events::StatusDecoded{Status(false, 1)});
     },
     Outcome::EmergencyStopped,
     5000,
     // The acknowledgement and the clear of the stop's bit belong to the run they ended.
     {"start", "command RUN", "phase 0>1", "alarm_raised 0x4000", "emergency_shown",
      "end emergency_stopped", "emergency_acknowledged", "alarm_cleared 0x4000"},
     {"emergency_stop R1", "preparation_ended R1 arresto di emergenza"},
     {"preparation_started", "phase_changed", "alarm_raised", "emergency_stop",
      "preparation_ended emergency_stopped", "emergency_acknowledged", "alarm_cleared"},
     false,
     {}},
    {"EmergencyStopNeverAcknowledged",
     {},
     [](Console& c) {
         Begin(c);
         EmergencyStop(c, 5000);
     },
     Outcome::EmergencyStopped,
     5000,
     {"start", "command RUN", "phase 0>1", "alarm_raised 0x4000", "emergency_shown",
      "end emergency_stopped"},
     {"emergency_stop R1", "preparation_ended R1 arresto di emergenza"},
     {"preparation_started", "phase_changed", "alarm_raised", "emergency_stop",
      "preparation_ended emergency_stopped"},
     true,
     {Alarm::EmergencyStop}},
    {"LinkLostAcrossTheRunsEnd",
     {},
     [](Console& c) {
         Begin(c);
         c.at(1000, Events::PhaseChanged{1, 2});
         c.at(1000, Events::StatusDecoded{Status(true, 2, 0, 30)}); // 30 s left
         c.at(6000, Events::LinkLost{});
         c.at(100'000, Events::LinkBack{});
         c.at(100'000, Events::PhaseChanged{2, 3});
         c.at(100'000, Events::StatusDecoded{Status(false, 3)});
     },
     Outcome::Completed,
     31'000, // when the 30 s left ran out on the device, not when the console heard of it
     // Its end at the device's time; the return and the last phase change are still its own.
     {"start", "command RUN", "phase 0>1", "phase 1>2", "link_lost", "end completed", "link_back",
      "phase 2>3"},
     {"link_lost R1", "link_back R1", "preparation_ended R1 completata"},
     {"preparation_started", "phase_changed", "phase_changed", "link_lost", "link_back",
      "phase_changed", "preparation_ended completed"},
     false,
     {}},
    {"RestartWithAnAlarm",
     [](Console& c) {
         Begin(c);
         c.at(3000, Events::AlarmChanged{Alarm::HighTemperature, true, 80});
         c.at(3000, Events::StatusDecoded{Status(true, 1, Alarm::HighTemperature)});
     },
     [](Console& c) {
         // The registry is read a moment after the first messages; the device still runs.
         c.at(60'000, Events::DeviceAddressChanged{QStringLiteral("10.0.0.5")});
         c.at(60'000, Events::PhaseChanged{0, 1});
         c.at(60'000, Events::AlarmChanged{Alarm::HighTemperature, true, 80});
         c.at(60'000, Events::AlarmChanged{Alarm::HeaterFault, true, 80});
         c.at(60'000,
              Events::StatusDecoded{Status(true, 1, Alarm::HighTemperature | Alarm::HeaterFault)});
         c.at(60'500, Events::DeviceChosen{QStringLiteral("R1")});
         c.at(60'500, Events::ConsoleStarted{});
     },
     QString(),
     0,
     // What the device shows before its first status message is the day's: the run is taken up
     // at that message.
     {"start", "command RUN", "phase 0>1", "alarm_raised 0x0004", "console_restarted"},
     // The high temperature was told by the console before; only the heater's fault is new,
     // and it names the reactor the registry knows.
     {"alarm_raised R1", "alarm_raised R1"},
     {"phase_changed", "alarm_raised", "alarm_raised", "preparation_started"},
     false,
     {Alarm::HighTemperature, Alarm::HeaterFault}},
    {"RestartWithTheEmergencyStopActive",
     [](Console& c) {
         Begin(c);
         EmergencyStop(c, 5000);
     },
     [](Console& c) {
         c.at(60'000, Events::DeviceAddressChanged{QStringLiteral("10.0.0.5")});
         c.at(60'000, Events::PhaseChanged{0, 1});
         c.at(60'000, Events::AlarmChanged{Alarm::EmergencyStop, true, 80});
         c.at(60'000, Events::EmergencyShown{});
         c.at(60'000, Events::StatusDecoded{Status(false, 1, Alarm::EmergencyStop)});
         c.at(60'500, Events::DeviceChosen{QStringLiteral("R1")});
         c.at(60'500, Events::ConsoleStarted{});
     },
     Outcome::EmergencyStopped,
     5000,
     {"start", "command RUN", "phase 0>1", "alarm_raised 0x4000", "emergency_shown",
      "end emergency_stopped"},
     {"emergency_stop R1", "preparation_ended R1 arresto di emergenza"},
     {"phase_changed", "alarm_raised", "emergency_stop"},
     true,
     {Alarm::EmergencyStop}},
    {"RunCommandAndPhaseChangeOpenTheSecondRun",
     {},
     [](Console& c) {
         Begin(c);
         c.at(2000, Events::PhaseChanged{1, 3});
         c.at(2000, Events::StatusDecoded{Status(false, 3)});
         // The name is still held: the next start is a second run under it.
         c.at(5000, Events::CommandSent{QStringLiteral("RUN"), CommandOrigin::TimedStep});
         c.at(5001, Events::PhaseChanged{3, 1});
         c.at(5001, Events::StatusDecoded{Status(true, 1)});
     },
     QString(),
     0,
     {"start", "command RUN", "phase 3>1"},
     {"preparation_ended R1 completata"},
     {"preparation_started", "phase_changed", "phase_changed", "preparation_ended completed",
      "preparation_started", "phase_changed"},
     false,
     {}},
};

class ProcessAgreement : public ::testing::TestWithParam<Case> {
public:
    static void SetUpTestSuite() {
        s_broker = new LanTest::Broker;
        ASSERT_TRUE(s_broker->start()) << "mosquitto is installed by scripts/setup";
        s_receiver = new NotifyTest::WebhookReceiver;
        ASSERT_TRUE(s_receiver->start()) << "python3 is installed by scripts/setup";
    }
    static void TearDownTestSuite() {
        delete s_receiver;
        delete s_broker;
    }

protected:
    ProcessAgreement() {
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        config.recordFlushInterval = 20ms;
        config.now = [] { return QDateTime::fromMSecsSinceEpoch(t0, Qt::UTC); };
    }
    std::unique_ptr<Console> console(const QString& prefix) {
        return std::make_unique<Console>(config, s_broker->port(), prefix, s_receiver->url());
    }

    // What the receiver got since `from`, up to the `markers`th marker: "kind reactor
    // outcome-text".
    std::vector<std::string> notifications(std::size_t from, int markers) const {
        std::vector<std::string> told;
        const bool marked = waitUntil([&] {
            told.clear();
            int seen = 0;
            const auto all = s_receiver->record();
            for (std::size_t i = from; i < all.size(); ++i) {
                const QJsonObject n =
                    QJsonDocument::fromJson(all[i][QStringLiteral("body")].toString().toUtf8())
                        .object();
                if (n[QStringLiteral("preparation")].toString() == kEnd) {
                    if (++seen == markers)
                        return true;
                    continue;
                }
                QString line = n[QStringLiteral("event")].toString() + QLatin1Char(' ') +
                               n[QStringLiteral("reactor")].toString();
                if (n.contains(QStringLiteral("outcome_text")))
                    line += QLatin1Char(' ') + n[QStringLiteral("outcome_text")].toString();
                told.push_back(line.toStdString());
                EXPECT_EQ(n[QStringLiteral("page_url")].toString(), kPage);
            }
            return false;
        });
        EXPECT_TRUE(marked);
        return told;
    }

    QTemporaryDir dir;
    ConsoleConfig config;
    static LanTest::Broker* s_broker;
    static NotifyTest::WebhookReceiver* s_receiver;
};

LanTest::Broker* ProcessAgreement::s_broker = nullptr;
NotifyTest::WebhookReceiver* ProcessAgreement::s_receiver = nullptr;

TEST_P(ProcessAgreement, EveryListenerSaysWhatTheFoldDecided) {
    const Case& c = GetParam();
    const QString prefix = QString::fromLatin1(c.name);
    const std::size_t toldBefore = s_receiver->record().size();
    if (c.before) {
        auto first = console(prefix);
        ASSERT_TRUE(first->connected());
        c.before(*first);
        first->marker();
        // What it said has left before it stops, without closing anything.
        ASSERT_TRUE(waitUntil([&] { return s_receiver->record().size() > toldBefore; }));
        notifications(toldBefore, 1);
        first->recorder.drain();
    }
    LanTest::Subscriber subscriber(s_broker->port(), "lab/" + prefix.toStdString() + "/#");
    ASSERT_TRUE(subscriber.waitSubscribed());
    subscriber.clear(); // the first console's retained state
    auto under = console(prefix);
    ASSERT_TRUE(under->connected());
    c.steps(*under);
    under->marker();
    const ProcessState& state = under->feed.state();

    // The state.
    EXPECT_EQ(state.emergency.active, c.emergency);
    std::vector<qint32> active;
    for (const auto& [bit, episode] : state.alarms)
        active.push_back(bit);
    EXPECT_EQ(active, c.alarms);
    if (c.outcome.isEmpty()) {
        ASSERT_TRUE(state.run);
        EXPECT_EQ(state.run->name, QStringLiteral("Lotto 7"));
    } else if (!c.before) { // a run the console before ended is not this console's
        EXPECT_FALSE(state.run);
        ASSERT_TRUE(state.lastRun);
        EXPECT_EQ(state.lastRun->outcome, c.outcome);
        EXPECT_EQ(state.lastRun->endedMs, t0 + c.endedAtMs);
    }

    // The record: the run last started, its outcome, end and journal.
    under->recorder.drain();
    RecordReader reader(RecordSchema::DatabasePath(config.documentsDir));
    ASSERT_TRUE(reader.isOpen()) << reader.error().toStdString();
    std::optional<PreparationSummary> run;
    for (const PreparationSummary& p : reader.list())
        if (p.kind == PreparationKind::Named && (!run || p.id > run->id))
            run = p;
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, c.outcome);
    if (!c.outcome.isEmpty()) {
        ASSERT_TRUE(run->endMs);
        EXPECT_EQ(*run->endMs, t0 + c.endedAtMs);
    }
    std::vector<std::string> journal;
    for (const EventRow& e : reader.events(run->id))
        journal.push_back((e.detail.isEmpty() || e.kind == EventKind::Start
                               ? e.kind
                               : e.kind + QLatin1Char(' ') + e.detail)
                              .toStdString());
    EXPECT_EQ(journal, c.runEvents);

    // The notifications, the first console's and this one's.
    EXPECT_EQ(notifications(toldBefore, c.before ? 2 : 1), c.notifications);

    // MQTT: the events, and the retained state once it shows the end of the steps.
    std::vector<std::string> events;
    ASSERT_TRUE(waitUntil([&] {
        events.clear();
        for (const auto& m : subscriber.messages()) {
            if (m.topic != "lab/" + prefix.toStdString() + "/event")
                continue;
            const QJsonObject e =
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            QString line = e[QStringLiteral("event")].toString();
            if (e.contains(QStringLiteral("outcome")))
                line += QLatin1Char(' ') + e[QStringLiteral("outcome")].toString();
            events.push_back(line.toStdString());
        }
        return events.size() >= c.mqttEvents.size();
    }));
    EXPECT_EQ(events, c.mqttEvents);
    const QString wantedOutcome =
        state.lastRun ? Outcome::Italian(state.lastRun->outcome) : QString();
    qint32 alarmCode = 0;
    for (const qint32 bit : c.alarms)
        alarmCode |= bit;
    LanTest::Subscriber::Message last;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& m : subscriber.messages()) {
            if (m.topic != "lab/" + prefix.toStdString() + "/state")
                continue;
            const QJsonObject s =
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            if (s[QStringLiteral("status_seen")].toBool() &&
                s[QStringLiteral("device_name")].toString() == QLatin1String("R1") &&
                s[QStringLiteral("alarm_code")].toInt() == alarmCode &&
                s[QStringLiteral("emergency_stop_pending")].toBool() == c.emergency &&
                s[QStringLiteral("last_outcome_text")].toString() == wantedOutcome &&
                s[QStringLiteral("page_url")].toString() == kPage)
                last = m;
        }
        return !last.topic.empty();
    })) << "no state with the steps' end";

    // The board, as another console builds it from that state.
    LabBoard board;
    board.take(QString::fromLatin1(c.name) + QStringLiteral("/state"),
               QByteArray::fromStdString(last.payload), t0);
    const QJsonArray reactors = board.toJson(t0)[QStringLiteral("reactors")].toArray();
    ASSERT_EQ(reactors.size(), 1);
    const QJsonObject tile = reactors.first().toObject();
    EXPECT_EQ(tile[QStringLiteral("name")].toString(), QStringLiteral("R1"));
    EXPECT_EQ(tile[QStringLiteral("emergency_stop")].toBool(), c.emergency);
    EXPECT_EQ(tile[QStringLiteral("last_outcome_text")].toString(), wantedOutcome);
    EXPECT_EQ(tile[QStringLiteral("page_url")].toString(), kPage);
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessAgreement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
