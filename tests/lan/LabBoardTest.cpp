// The lab board's model: what it takes from the broker and what it refuses, the order of the
// tiles, when a reactor is out of reach (on a clock the test moves), and the bounds.
#include "lan/LabBoard.h"

#include "core/AlarmBits.h"
#include "lan/LabBoardFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

QByteArray state(const QString& name, const QString& runState, int alarmCode = 0,
                 bool emergency = false, const QString& extra = {}) {
    return QStringLiteral("{\"device_name\":\"%1\",\"run_state\":\"%2\",\"phase\":1,"
                          "\"alarm_code\":%3,\"emergency_stop_pending\":%4,"
                          "\"temperature_celsius\":81.5,\"set_point_celsius\":110%5}")
        .arg(name, runState)
        .arg(alarmCode)
        .arg(emergency ? QStringLiteral("true") : QStringLiteral("false"), extra)
        .toUtf8();
}

std::vector<QString> order(const LabBoard& board, qint64 nowMs) {
    std::vector<QString> ids;
    for (const LabBoard::Reactor* reactor : board.sorted(nowMs))
        ids.push_back(reactor->id);
    return ids;
}

// Those that need someone first: the emergency stop, alarms, out of reach, running (paused is
// running), then idle; by name within each.
TEST(LabBoardTest, ReactorsNeedingAttentionComeFirst) {
    LabBoard board;
    const struct {
        const char* id;
        QByteArray state;
        const char* online;
        LabBoard::Attention attention;
    } cases[] = {
        {"idle-b", state(QStringLiteral("B idle"), QStringLiteral("stopped")), "true",
         LabBoard::Attention::Idle},
        {"idle-a", state(QStringLiteral("A idle"), QStringLiteral("finished")), "true",
         LabBoard::Attention::Idle},
        {"paused", state(QStringLiteral("Paused"), QStringLiteral("paused")), "true",
         LabBoard::Attention::Running},
        {"running", state(QStringLiteral("Running"), QStringLiteral("running")), "true",
         LabBoard::Attention::Running},
        {"offline", state(QStringLiteral("Offline"), QStringLiteral("running")), "false",
         LabBoard::Attention::Unreachable},
        {"alarm", state(QStringLiteral("Alarm"), QStringLiteral("running"), Alarm::HeaterFault),
         "true", LabBoard::Attention::Alarm},
        // The emergency stop's own bit is its banner, not one more alarm.
        {"estop-bit",
         state(QStringLiteral("E bit"), QStringLiteral("stopped"), Alarm::EmergencyStop), "true",
         LabBoard::Attention::EmergencyStop},
        {"estop", state(QStringLiteral("Estop"), QStringLiteral("stopped"), 0, true), "false",
         LabBoard::Attention::EmergencyStop},
    };
    for (const auto& c : cases) {
        const QString id = QLatin1String(c.id);
        ASSERT_EQ(board.take(id + QStringLiteral("/state"), c.state, 0), LabBoard::Outcome::Taken);
        ASSERT_EQ(board.take(id + QStringLiteral("/online"), c.online, 0),
                  LabBoard::Outcome::Taken);
        EXPECT_EQ(LabBoard::AttentionOf(*board.find(id), 0), c.attention) << c.id;
    }
    EXPECT_EQ(order(board, 0),
              (std::vector<QString>{u"estop-bit"_s, u"estop"_s, u"alarm"_s, u"offline"_s,
                                    u"paused"_s, u"running"_s, u"idle-a"_s, u"idle-b"_s}));
    EXPECT_TRUE(LabBoard::AlarmLabels(Alarm::EmergencyStop).isEmpty());
    EXPECT_EQ(LabBoard::AlarmLabels(Alarm::HeaterFault | Alarm::EmergencyStop),
              QStringList{AlarmLabel(Alarm::HeaterFault)});

    const QJsonArray tiles = board.toJson(0).value(QStringLiteral("reactors")).toArray();
    ASSERT_EQ(tiles.size(), 8);
    EXPECT_EQ(tiles[0].toObject().value(QStringLiteral("attention")),
              QJsonValue(QStringLiteral("emergency_stop")));
    EXPECT_EQ(tiles[3].toObject().value(QStringLiteral("reachable")), QJsonValue(false));
    EXPECT_EQ(tiles[2].toObject().value(QStringLiteral("alarms")),
              QJsonArray{AlarmLabel(Alarm::HeaterFault)});
}

// Out of reach when its console says so, or when its state is more than a minute old; a new
// state or "online" true brings it back.
TEST(LabBoardTest, AReactorIsOutOfReachWhenOfflineOrSilentForAMinute) {
    LabBoard board;
    const QString running = QStringLiteral("running");
    const struct {
        qint64 atMs;
        const char* leaf; // nullptr: only the clock moves
        QByteArray payload;
        bool reachable;
    } steps[] = {
        {0, "online", "true", false}, // heard online, no state yet
        {1000, "state", state(QStringLiteral("R"), running), true},
        {61000, nullptr, {}, true}, // exactly a minute
        {61001, nullptr, {}, false},
        {70000, "state", state(QStringLiteral("R"), running), true},
        {70500, "online", "false", false}, // its last will
        {71000, "state", state(QStringLiteral("R"), running), false},
        {72000, "online", "true", true},
        {200000, nullptr, {}, false},
    };
    for (const auto& step : steps) {
        if (step.leaf) {
            ASSERT_EQ(board.take(QStringLiteral("r/") + QLatin1String(step.leaf), step.payload,
                                 step.atMs),
                      LabBoard::Outcome::Taken);
        }
        EXPECT_EQ(LabBoard::Reachable(*board.find(QStringLiteral("r")), step.atMs), step.reachable)
            << "at " << step.atMs;
    }
}

// What the broker may carry is refused with a clear outcome, never grows the board past its bound
// and never leaves a reactor made of nothing understood.
TEST(LabBoardTest, MessagesAreBoundedAndRefusedWithAReason) {
    LabBoard board;
    const QByteArray good = state(QStringLiteral("R"), QStringLiteral("running"));
    const struct {
        QString topic;
        QByteArray payload;
        LabBoard::Outcome outcome;
    } cases[] = {
        {QStringLiteral("r/state"), good, LabBoard::Outcome::Taken},
        {QStringLiteral("r/event"), good, LabBoard::Outcome::Ignored},
        {QStringLiteral("r/x/state"), good, LabBoard::Outcome::Ignored},
        {QStringLiteral("/state"), good, LabBoard::Outcome::Ignored},
        {QString(LabBoard::kMaxTextChars + 1, QLatin1Char('r')) + QStringLiteral("/state"), good,
         LabBoard::Outcome::OutOfBounds},
        {QStringLiteral("\x01\x02/state"), good, LabBoard::Outcome::Ignored},
        {QStringLiteral("big/state"), QByteArray(LabBoard::kMaxPayloadBytes + 1, ' '),
         LabBoard::Outcome::TooLarge},
        {QStringLiteral("bad/state"), "{\"device_name\":", LabBoard::Outcome::Malformed},
        {QStringLiteral("bad/state"), "[1,2]", LabBoard::Outcome::Malformed},
        {QStringLiteral("bad/online"), "maybe", LabBoard::Outcome::Malformed},
        {QStringLiteral("bad/state"), "{\"alarm_code\":-1}", LabBoard::Outcome::OutOfBounds},
        {QStringLiteral("bad/state"), "{\"alarm_code\":65536}", LabBoard::Outcome::OutOfBounds},
        {QStringLiteral("bad/state"), "{\"alarm_code\":1.5}", LabBoard::Outcome::OutOfBounds},
        {QStringLiteral("bad/state"), "{\"alarm_code\":\"1\"}", LabBoard::Outcome::OutOfBounds},
        {QStringLiteral("gone/state"), {}, LabBoard::Outcome::Removed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(board.take(c.topic, c.payload, 0), c.outcome) << c.topic.toStdString();
    EXPECT_EQ(board.size(), 1) << "only the reactor understood is kept";
    EXPECT_EQ(board.ignoredMessages(), 13u);
    EXPECT_EQ(board.tooLargeMessages(), 1u);
    EXPECT_EQ(board.outOfBoundsMessages(), 5u);
    EXPECT_EQ(board.malformedMessages(), 7u);
    EXPECT_TRUE(board.toMetrics().contains(
        "calidra_lab_board_messages_dropped_total{reason=\"bound\"} 5\n"));

    // A cleared retained state takes the reactor off once nothing of it is left.
    ASSERT_EQ(board.take(QStringLiteral("r/online"), "true", 0), LabBoard::Outcome::Taken);
    EXPECT_EQ(board.take(QStringLiteral("r/state"), {}, 0), LabBoard::Outcome::Removed);
    EXPECT_EQ(board.size(), 1);
    EXPECT_EQ(board.take(QStringLiteral("r/online"), {}, 0), LabBoard::Outcome::Removed);
    EXPECT_EQ(board.size(), 0);

    // At most kMaxReactors: a new one takes the place of the one unheard longest, those out of
    // reach first; a state not understood takes no place.
    for (int i = 0; i < LabBoard::kMaxReactors; ++i)
        ASSERT_EQ(board.take(QStringLiteral("r%1/state").arg(i), good, 1000 + i),
                  LabBoard::Outcome::Taken);
    const qint64 now = 2000;
    ASSERT_EQ(board.take(QStringLiteral("r7/online"), "false", now), LabBoard::Outcome::Taken);
    EXPECT_EQ(board.take(QStringLiteral("junk/state"), "[]", now), LabBoard::Outcome::Malformed);
    EXPECT_EQ(board.replacedReactors(), 0u);
    EXPECT_EQ(board.take(QStringLiteral("new1/state"), good, now), LabBoard::Outcome::Taken);
    EXPECT_EQ(board.find(QStringLiteral("r7")), nullptr) << "offline goes first";
    EXPECT_EQ(board.take(QStringLiteral("new2/state"), good, now), LabBoard::Outcome::Taken);
    EXPECT_EQ(board.find(QStringLiteral("r0")), nullptr) << "then the one unheard longest";
    EXPECT_NE(board.find(QStringLiteral("r1")), nullptr);
    EXPECT_EQ(board.size(), LabBoard::kMaxReactors);
    EXPECT_EQ(board.replacedReactors(), 2u);

    // A flood of strangers and then a real reactor: it is on the board.
    for (int i = 0; i < 10'000; ++i)
        board.take(QStringLiteral("fake%1/state").arg(i), good, now + 1);
    EXPECT_EQ(board.take(QStringLiteral("real/state"), good, now + 2), LabBoard::Outcome::Taken);
    EXPECT_NE(board.find(QStringLiteral("real")), nullptr);
    EXPECT_EQ(board.size(), LabBoard::kMaxReactors);
}

// The same visible name is one tile: format characters and compatibility forms do not make a
// second key.
TEST(LabBoardTest, TheSameVisibleNameIsOneTile) {
    LabBoard board;
    const QByteArray good = state(QStringLiteral("R"), QStringLiteral("running"));
    for (const QString& level : {QStringLiteral("R1"), QStringLiteral("R1\u202e"),
                                 QStringLiteral("\u200bR1"), QStringLiteral("\uff321")})
        EXPECT_EQ(board.take(level + QStringLiteral("/state"), good, 0), LabBoard::Outcome::Taken)
            << level.toStdString();
    EXPECT_EQ(board.size(), 1);
    EXPECT_NE(board.find(QStringLiteral("R1")), nullptr);
}

// Names and texts reach the page as printable text of bounded length; a link only when it is an
// http(s) address; colours and numbers only when they are what they say.
TEST(LabBoardTest, WhatComesFromTheBrokerIsCleanedBeforeItIsShown) {
    const struct {
        const char* what;
        QString extra;
        QString name;
        QJsonValue pageUrl;
        QJsonValue color;
        QJsonValue temperature;
    } cases[] = {
        {"a plain page", QStringLiteral(",\"page_url\":\"http://r1.lab:8080/\""),
         QStringLiteral("R"), QStringLiteral("http://r1.lab:8080/"), QStringLiteral("#71ad9e"),
         81.5},
        {"a script as the link", QStringLiteral(",\"page_url\":\"javascript:alert(1)\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#71ad9e"), 81.5},
        {"a data link", QStringLiteral(",\"page_url\":\"data:text/html,<b>x</b>\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#71ad9e"), 81.5},
        {"a link with a line break", QStringLiteral(",\"page_url\":\"http://a/\\nb\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#71ad9e"), 81.5},
        {"a colour that is a style", QStringLiteral(",\"phase_color\":\"red;background:url(x)\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#a77464"), 81.5},
        {"a colour with a line feed after it", QStringLiteral(",\"phase_color\":\"#123456\\n\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#a77464"), 81.5},
        {"a link with user information",
         QStringLiteral(",\"page_url\":\"http://console:8080@attacker:9001/\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#71ad9e"), 81.5},
        {"a temperature as text", QStringLiteral(",\"temperature_celsius\":\"hot\""),
         QStringLiteral("R"), QJsonValue::Undefined, QStringLiteral("#71ad9e"), QJsonValue::Null},
        {"a name with markup and controls",
         QStringLiteral(",\"device_name\":\"<img src=x onerror=alert(1)>\\u0007\\u202e\\t\""),
         QStringLiteral("<img src=x onerror=alert(1)>"), QJsonValue::Undefined,
         QStringLiteral("#71ad9e"), 81.5},
        {"a name too long", QStringLiteral(",\"device_name\":\"%1\"").arg(QString(300, u'x')),
         QString(LabBoard::kMaxTextChars, u'x'), QJsonValue::Undefined, QStringLiteral("#71ad9e"),
         81.5},
        {"no name: the topic's", QStringLiteral(",\"device_name\":\"\\u0001\""),
         QStringLiteral("r1"), QJsonValue::Undefined, QStringLiteral("#71ad9e"), 81.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabBoard board;
        // Later members win in the JSON reader: each case overrides the plain state's.
        const QByteArray payload = state(QStringLiteral("R"), QStringLiteral("running"), 0, false,
                                         QStringLiteral(",\"phase_color\":\"#71ad9e\"") + c.extra);
        ASSERT_EQ(board.take(QStringLiteral("r1/state"), payload, 0), LabBoard::Outcome::Taken);
        const QJsonObject tile =
            board.toJson(0).value(QStringLiteral("reactors")).toArray().first().toObject();
        EXPECT_EQ(tile.value(QStringLiteral("name")).toString(), c.name);
        EXPECT_EQ(tile.value(QStringLiteral("page_url")), c.pageUrl);
        EXPECT_EQ(tile.value(QStringLiteral("phase_color")), c.color);
        EXPECT_EQ(tile.value(QStringLiteral("temperature_celsius")), c.temperature);
    }
}

// The board reads the reactors beside this console: the topic prefix without its last level.
TEST(LabBoardTest, TheTopicRootIsThePrefixWithoutItsLastLevel) {
    const struct {
        QString prefix;
        QString root;
        QStringList filters;
    } cases[] = {
        {QStringLiteral("calidra/r1pc"),
         QStringLiteral("calidra"),
         {QStringLiteral("calidra/+/state"), QStringLiteral("calidra/+/online")}},
        {QStringLiteral("lab/room-2/r1"),
         QStringLiteral("lab/room-2"),
         {QStringLiteral("lab/room-2/+/state"), QStringLiteral("lab/room-2/+/online")}},
        {QStringLiteral("r1"), QString(), {QStringLiteral("+/state"), QStringLiteral("+/online")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabBoardFeed::RootOf(c.prefix), c.root);
        EXPECT_EQ(LabBoardFeed(LabBoardFeed::RootOf(c.prefix)).subscriptions(), c.filters);
    }
    // Another root's messages are not this board's.
    LabBoardFeed feed(QStringLiteral("lab/room-2"));
    feed.take(QStringLiteral("lab/room-3/r9/state"), state(QStringLiteral("R9"), {}));
    feed.take(QStringLiteral("lab/room-2/r1/state"), state(QStringLiteral("R1"), {}));
    EXPECT_EQ(feed.board().size(), 1);
    EXPECT_NE(feed.board().find(QStringLiteral("r1")), nullptr);
}

} // namespace
