// The status page in a real browser when the console goes out of reach: it says so plainly and
// marks what it shows as old, until the events come back.
#include "HeadlessBrowser.h"
#include "LanTestSupport.h"
#include "core/LinkHealth.h"
#include "lan/LabStatus.h"
#include "lan/WebStatusServer.h"
#include "tests/support/ProcessFeed.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

using namespace std::chrono_literals;
using LanTest::waitUntil;

// Drives a real headless browser against a server fed by hand. It stops the server so the page
// loses its stream, then restarts it on the same port and checks that the page recovers by itself.
TEST(StatusPageReachTest, ThePageSaysWhenTheConsoleIsOutOfReachUntilItIsBack) {
    // Fails at once with a hint when no browser program is found, instead of timing out later.
    ASSERT_FALSE(HeadlessBrowser::program().isEmpty()) << "chromium is installed by scripts/setup";
    LinkHealth health;
    LabStatus status(health);
    ProcessFeed feed{&status};
    feed(Events::DeviceChosen{QStringLiteral("R1")});
    status.setIntervals(20ms, 200ms);
    WebStatusServer server(status.history());
    // Every snapshot LabStatus emits is published, and that is the only way the fed values reach
    // the browser.
    QObject::connect(&status, &LabStatus::snapshotReady, &server, &WebStatusServer::publish);
    const quint16 port = LanTest::freeTcpPort();
    // start returns an optional error, and an empty one means the server is listening.
    ASSERT_FALSE(server.start(QHostAddress::LocalHost, port).has_value());
    status.start();
    StatusSample sample;
    sample.running = true;
    sample.phase = 1;
    sample.temperature = 81.5f;
    sample.setPoint = 110;
    feed(Events::StatusDecoded{sample});

    HeadlessBrowser browser;
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    // A failed evaluation becomes a null JSON value, so the comparisons below simply fail instead
    // of throwing.
    const auto evaluate = [&](const char* expression) {
        return browser.evaluate(QString::fromLatin1(expression)).value_or(QJsonValue());
    };
    const auto stale = [&] {
        return evaluate("document.body.classList.contains('stale')") == QJsonValue(true);
    };
    // Yields the offline element's text only while it is displayed, and an empty string while it
    // is hidden, so one comparison covers both states.
    const char* const banner =
        "(() => { const b = document.getElementById('offline');"
        " return getComputedStyle(b).display === 'none' ? '' : b.textContent;"
        " })()";
    ASSERT_TRUE(waitUntil(
        [&] {
            // The page shows a decimal comma: the sample's 81.5 reads "81,5".
            return evaluate("document.getElementById('temperature').textContent") ==
                   QJsonValue(QStringLiteral("81,5"));
        },
        20s));
    EXPECT_FALSE(stale());
    EXPECT_EQ(evaluate(banner), QJsonValue(QString()));

    // The console goes: within a few seconds the page says so, and keeps the values as old.
    server.stop();
    QElapsedTimer clock;
    clock.start();
    // The clock starts at stop, so saidAfterMs measures how long the page took to notice the
    // silence.
    ASSERT_TRUE(waitUntil(stale, 15s));
    const qint64 saidAfterMs = clock.elapsed();
    // Anything under four seconds would mean a brief gap already counts as a lost console.
    EXPECT_GE(saidAfterMs, 4000) << "a moment's silence is no loss";
    EXPECT_TRUE(evaluate(banner).toString().startsWith(QStringLiteral("Console non raggiungibile")))
        << evaluate(banner).toString().toStdString();
    EXPECT_EQ(evaluate("document.getElementById('link').textContent"),
              QJsonValue(QStringLiteral("Console non raggiungibile")));
    // The last value stays on screen while it is marked as old.
    EXPECT_EQ(evaluate("document.getElementById('temperature').textContent"),
              QJsonValue(QStringLiteral("81,5")));
    std::printf("[ measured ] page said the console unreachable %lld ms after it went\n",
                static_cast<long long>(saidAfterMs));

    // It comes back: so does the page, by itself.
    ASSERT_FALSE(server.start(QHostAddress::LocalHost, port).has_value());
    sample.temperature = 82.0f;
    // A fresh sample gives the renewed stream something to deliver, and the page must clear stale
    // and show "82,0".
    feed(Events::StatusDecoded{sample});
    ASSERT_TRUE(waitUntil([&] { return !stale(); }, 20s));
    EXPECT_EQ(evaluate(banner), QJsonValue(QString()));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate("document.getElementById('temperature').textContent") ==
               QJsonValue(QStringLiteral("82,0"));
    }));
}

} // namespace
