// What is told and how it reads: the notifier fed with the session's events through the real
// preparation tracker, its messages received by a real webhook receiver as JSON.
#include "notify/Notifier.h"

#include "NotifyTestSupport.h"
#include "core/AlarmBits.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using NotifyTest::EventFeed;
using NotifyTest::running;
using NotifyTest::waitUntil;

constexpr qint64 t0 = 1'714'557'600'000; // 2024-05-01 10:00 UTC
constexpr qint64 kMinute = 60'000;
const QString kPage = QStringLiteral("http://reactor-pc:8080/");

class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(receiver.start()) << "python3 is installed by scripts/setup";
    }

    std::unique_ptr<Notifier> notifier(unsigned events = NotifySettings::AllEvents) {
        NotifySettings settings;
        settings.webhook = receiver.url();
        settings.events = events;
        Notifier::Limits limits;
        limits.sender.retryFirst = 50ms;
        return std::make_unique<Notifier>(
            settings, kPage, [this](const QString& line) { logLines << line; }, limits);
    }

    // The messages received since `from`, up to and including the marker that ends a case.
    std::vector<QJsonObject> receivedUntilMarker(std::size_t from) {
        std::vector<QJsonObject> got;
        const bool marked = waitUntil(
            [&] {
                const auto all = receiver.record();
                got.clear();
                for (std::size_t i = from; i < all.size(); ++i)
                    got.push_back(
                        QJsonDocument::fromJson(all[i][QStringLiteral("body")].toString().toUtf8())
                            .object());
                return !got.empty() && got.back()[QStringLiteral("preparation")].toString() ==
                                           QLatin1String("Segnale di fine");
            },
            10s);
        EXPECT_TRUE(marked);
        if (marked)
            got.pop_back();
        return got;
    }

    // A preparation ended handed to the notifier with the feed's state: always told, and
    // always last.
    static void marker(Notifier& n, const EventFeed& feed) {
        n.onProcessEvent(ProcessEvent{t0 + 600 * kMinute,
                                      Events::PreparationEnded{
                                          std::nullopt, QStringLiteral("Segnale di fine"),
                                          QStringLiteral("completed"), t0, 1, std::nullopt, 0}},
                         feed.state());
    }

    NotifyTest::WebhookReceiver receiver;
    QStringList logLines;
};

TEST_F(NotifierTest, EachEventIsToldInItalianWithTheReactorAndThePage) {
    using Feed = std::function<void(EventFeed&)>;
    const StatusSample idle;
    StatusSample complete = running(90, 3);
    complete.running = false;
    const struct {
        const char* name;
        unsigned events;
        const char* reactor;
        Feed happen;
        // Per message: its kind, then fragments of its title and text ("!…": must not be there).
        std::vector<std::vector<const char*>> expected;
    } cases[] = {
        {"an alarm raised: label and temperature",
         NotifySettings::AllEvents,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::StatusDecoded{running(85)});
             f.at(t0 + 1, Events::AlarmChanged{Alarm::HighTemperature, true, 123.44f});
             f.at(t0 + 2, Events::AlarmChanged{Alarm::HighTemperature, false, 100});
         },
         {{"alarm_raised", "R1: Temperatura reattore troppo alta",
           "Allarme su R1: Temperatura reattore troppo alta.", "Temperatura: 123,4 °C"}}},
        {"the temperature not read: no temperature said",
         NotifySettings::AllEvents,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::AlarmChanged{Alarm::TemperatureNotRead, true, 0});
             f.at(t0 + 1, Events::AlarmChanged{0x0100, true, 0}); // a bit without a meaning
         },
         {{"alarm_raised", "R1: Valore temperature non rilevato", "!Temperatura:"}}},
        {"the emergency stop, once, with the preparation",
         NotifySettings::AllEvents,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
             f.at(t0 + 1, Events::StatusDecoded{running(95.5f)});
             f.at(t0 + 2, Events::AlarmChanged{Alarm::EmergencyStop, true, 95.5f});
             f.at(t0 + 3, Events::EmergencyShown{});
         },
         {{"emergency_stop", "R1: ARRESTO DI EMERGENZA", "Arresto di emergenza su R1.",
           "Preparazione: \"Lotto 7\"", "Temperatura: 95,5 °C"},
          // The stop ends the run at once, whether or not anyone acknowledges it.
          {"preparation_ended", "R1: preparazione \"Lotto 7\" arresto di emergenza",
           "Durata: 0 s"}}},
        {"the link lost while a preparation runs, and back",
         NotifySettings::AllEvents,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
             f.at(t0 + 1, Events::StatusDecoded{running(80)});
             f.at(t0 + 2, Events::LinkLost{});
             f.at(t0 + 3, Events::LinkBack{});
         },
         {{"link_lost", "R1: collegamento perso",
           "Collegamento con R1 perso durante la preparazione \"Lotto 7\".",
           "Ultima temperatura: 80,0 °C"},
          {"link_back", "R1: collegamento ripristinato", "\"Lotto 7\""}}},
        {"the link lost with nothing running: nothing",
         NotifySettings::AllEvents,
         "R1",
         [idle](EventFeed& f) {
             f.at(t0, Events::StatusDecoded{idle});
             f.at(t0 + 1, Events::LinkLost{});
             f.at(t0 + 2, Events::LinkBack{});
         },
         {}},
        {"a preparation completed: duration, highest temperature, alarms",
         NotifySettings::Ended,
         "R1",
         [complete](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
             f.at(t0 + 1000, Events::StatusDecoded{running(100.5f)});
             f.at(t0 + 2000, Events::StatusDecoded{running(110.24f)});
             f.at(t0 + 2001, Events::AlarmChanged{Alarm::HighTemperature, true, 110.24f});
             f.at(t0 + 2002, Events::AlarmChanged{Alarm::HeaterFault, true, 110.24f});
             f.at(t0 + 3'725'000, Events::StatusDecoded{complete});
         },
         {{"preparation_ended", "R1: preparazione \"Lotto 7\" completata",
           "Preparazione \"Lotto 7\" terminata su R1: completata.", "Durata: 1 h 02 min 05 s",
           "Temperatura massima: 110,2 °C", "Allarmi: 2"}}},
        {"a preparation stopped",
         NotifySettings::AllEvents,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 8")});
             f.at(t0 + 1000, Events::StatusDecoded{running(60)});
             f.at(t0 + 46'000,
                  Events::CommandSent{QStringLiteral("STOP"), CommandOrigin::Operator});
         },
         {{"preparation_ended", "R1: preparazione \"Lotto 8\" fermata", "Durata: 46 s",
           "Temperatura massima: 60,0 °C", "Allarmi: 0"}}},
        {"the console closing while a preparation runs",
         NotifySettings::AllEvents,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
             f.at(t0 + 1000, Events::StatusDecoded{running(101)});
             f.at(t0 + 12 * kMinute + 5000, Events::ConsoleClosing{});
         },
         {{"console_closing", "R1: console chiusa durante la preparazione \"Lotto 7\"",
           "Durata: 12 min 05 s", "Temperatura massima: 101,0 °C"}}},
        {"the console closing, closing not chosen: told as an end",
         NotifySettings::Ended,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
             f.at(t0 + 1000, Events::StatusDecoded{running(101)});
             f.at(t0 + 2000, Events::ConsoleClosing{});
         },
         {{"preparation_ended", "R1: preparazione \"Lotto 7\" console chiusa"}}},
        {"the console closing with nothing open: nothing",
         NotifySettings::AllEvents,
         "R1",
         [idle](EventFeed& f) {
             f.at(t0, Events::StatusDecoded{idle});
             f.at(t0 + 1, Events::ConsoleClosing{});
         },
         {}},
        {"events not chosen are not told",
         NotifySettings::Ended | NotifySettings::Closing,
         "R1",
         [](EventFeed& f) {
             f.at(t0, Events::PreparationNamed{QStringLiteral("Lotto 7")});
             f.at(t0 + 1, Events::StatusDecoded{running(80)});
             f.at(t0 + 2, Events::AlarmChanged{Alarm::HighTemperature, true, 123});
             f.at(t0 + 3, Events::EmergencyShown{});
             f.at(t0 + 4, Events::LinkLost{});
             f.at(t0 + 5, Events::LinkBack{});
         },
         {{"preparation_ended", "R1: preparazione \"Lotto 7\" arresto di emergenza"}}},
        {"without a registry name, the name the device reported",
         NotifySettings::AllEvents,
         "Reattore-Sim",
         [](EventFeed& f) {
             f.at(t0,
                  Events::DeviceNamed{QStringLiteral("Reattore-Sim"), QStringLiteral("127.0.0.1")});
             f.at(t0 + 1, Events::AlarmChanged{Alarm::HeaterFault, true, 50});
         },
         {{"alarm_raised", "Reattore-Sim: Rilevato problema nel riscaldatore"}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = receiver.record().size();
        {
            const auto n = notifier(c.events | NotifySettings::Ended);
            EventFeed feed(*n);
            if (QLatin1String(c.reactor) == QLatin1String("R1"))
                feed.at(t0 - 1, Events::DeviceChosen{QStringLiteral("R1")});
            c.happen(feed);
            marker(*n, feed);
            const std::vector<QJsonObject> got = receivedUntilMarker(before);
            ASSERT_EQ(got.size(), c.expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const QJsonObject& message = got[i];
                const QString shown = message[QStringLiteral("title")].toString() +
                                      QLatin1Char('\n') +
                                      message[QStringLiteral("message")].toString();
                EXPECT_EQ(message[QStringLiteral("event")].toString(),
                          QLatin1String(c.expected[i].front()));
                for (std::size_t k = 1; k < c.expected[i].size(); ++k) {
                    const QString fragment = QString::fromUtf8(c.expected[i][k]);
                    if (fragment.startsWith(QLatin1Char('!')))
                        EXPECT_FALSE(shown.contains(fragment.mid(1))) << shown.toStdString();
                    else
                        EXPECT_TRUE(shown.contains(fragment)) << shown.toStdString();
                }
                EXPECT_EQ(message[QStringLiteral("reactor")].toString(), QLatin1String(c.reactor));
                EXPECT_EQ(message[QStringLiteral("page_url")].toString(), kPage);
                EXPECT_TRUE(shown.endsWith(QStringLiteral("\nPagina: ") + kPage))
                    << shown.toStdString();
            }
        }
    }
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(NotifierTest, AnAlarmBitIsToldAtMostOnceInFiveMinutesAndThenSaysHowOften) {
    const auto n = notifier();
    EventFeed feed(*n);
    feed.at(t0 - 1, Events::DeviceChosen{QStringLiteral("R1")});
    const auto raise = [&](qint64 t, int bit) {
        feed.at(t, Events::AlarmChanged{bit, true, 120});
        feed.at(t + 500, Events::AlarmChanged{bit, false, 100});
    };
    raise(t0, Alarm::HighTemperature);                   // told
    raise(t0 + 1 * kMinute, Alarm::HighTemperature);     // held
    raise(t0 + 1 * kMinute + 1000, Alarm::HeaterFault);  // another bit: told
    raise(t0 + 2 * kMinute, Alarm::HighTemperature);     // held
    raise(t0 + 5 * kMinute - 1, Alarm::HighTemperature); // held, just inside
    raise(t0 + 5 * kMinute, Alarm::HighTemperature);     // told: 4 times since the last
    raise(t0 + 6 * kMinute, Alarm::HighTemperature);     // held
    raise(t0 + 11 * kMinute, Alarm::HighTemperature);    // told: 2 times
    raise(t0 + 30 * kMinute, Alarm::HighTemperature);    // told: once
    marker(*n, feed);

    QStringList titles;
    for (const QJsonObject& message : receivedUntilMarker(0))
        titles << message[QStringLiteral("title")].toString();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("R1: Temperatura reattore troppo alta"),
                                   QStringLiteral("R1: Rilevato problema nel riscaldatore"),
                                   QStringLiteral("R1: Temperatura reattore troppo alta (4 volte)"),
                                   QStringLiteral("R1: Temperatura reattore troppo alta (2 volte)"),
                                   QStringLiteral("R1: Temperatura reattore troppo alta")}));
}

// The registry is read a moment after the ports open: what the device says before that is told
// once the reactor has its name, or, when no name comes, once the start-up is done.
TEST_F(NotifierTest, AMessageOfTheFirstMomentsWaitsForTheReactorsName) {
    const struct {
        const char* name;
        std::optional<QString> chosen;
        const char* title;
    } cases[] = {
        {"named by the registry", QStringLiteral("R1"), "R1: Rilevato problema nel riscaldatore"},
        {"no name at all", std::nullopt, "reattore senza nome: Rilevato problema nel riscaldatore"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = receiver.record().size();
        const auto n = notifier();
        EventFeed feed(*n);
        feed.at(t0, Events::AlarmChanged{Alarm::HeaterFault, true, 50});
        feed.at(t0 + 1, Events::StatusDecoded{running(50)});
        if (c.chosen)
            feed.at(t0 + 500, Events::DeviceChosen{*c.chosen});
        feed.at(t0 + 600, Events::ConsoleStarted{});
        marker(*n, feed);
        const std::vector<QJsonObject> got = receivedUntilMarker(before);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got.front()[QStringLiteral("title")].toString(), QString::fromUtf8(c.title));
    }
}

} // namespace
