// calidra_info on /metrics: the reactor, its firmware and the open preparation, for alerts and
// dashboards; label values escaped as the text format wants, and following the session's events.
#include "core/LinkHealth.h"
#include "lan/LabSnapshot.h"
#include "lan/LabStatus.h"
#include "tests/support/ProcessFeed.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string InfoLine(const QByteArray& metrics) {
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith("calidra_info{"))
            return line.toStdString();
    return {};
}

TEST(LabInfoMetricTest, LabelValuesAreEscapedAsTheTextFormatWants) {
    const struct {
        const char* what;
        QString value;
        QByteArray written;
    } cases[] = {
        {"plain", QStringLiteral("Lotto 7"), "Lotto 7"},
        {"double quotes", QStringLiteral(R"(Lotto "A")"), R"(Lotto \"A\")"},
        {"backslash", QStringLiteral(R"(C:\lotti)"), R"(C:\\lotti)"},
        {"backslash before a quote", QStringLiteral(R"(a\"b)"), R"(a\\\"b)"},
        {"line feed", QStringLiteral("riga 1\nriga 2\n"), R"(riga 1\nriga 2\n)"},
        {"other control characters as they are", QStringLiteral("a\tb\rc"), "a\tb\rc"},
        {"UTF-8", QStringLiteral("Crema è più"), "Crema \xc3\xa8 pi\xc3\xb9"},
        {"empty", QString(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabSnapshot snapshot;
        snapshot.deviceName = c.value;
        snapshot.firmware = c.value;
        snapshot.openPreparation = c.value;
        EXPECT_EQ(InfoLine(snapshot.toMetrics()),
                  ("calidra_info{device=\"" + c.written + "\",firmware=\"" + c.written +
                   "\",preparation=\"" + c.written + "\"} 1")
                      .toStdString());
    }
}

TEST(LabInfoMetricTest, NamesTheReactorItsFirmwareAndTheOpenPreparation) {
    LinkHealth health;
    LabStatus status(health);
    ProcessFeed feed{&status};
    const auto info = [&] { return InfoLine(status.snapshot()->toMetrics()); };
    const auto hear = [&](ProcessEventData data) { feed(std::move(data)); };

    // Present from the start, so a join on it never loses a reactor that has said nothing yet.
    EXPECT_EQ(info(), R"(calidra_info{device="",firmware="",preparation=""} 1)");
    hear(Events::DeviceNamed{QStringLiteral("Reattore-7"), QStringLiteral("10.0.0.7")});
    hear(Events::FirmwareReported{QStringLiteral("2.3.1")});
    EXPECT_EQ(info(), R"(calidra_info{device="Reattore-7",firmware="2.3.1",preparation=""} 1)");
    // The registry's name, once there is one, as the console shows it.
    hear(Events::DeviceChosen{QStringLiteral("R7")});
    EXPECT_EQ(info(), R"(calidra_info{device="R7",firmware="2.3.1",preparation=""} 1)");

    // The preparation from its start to its end, as the fold opens and closes it.
    hear(Events::PreparationNamed{QStringLiteral("Lotto 7")});
    EXPECT_EQ(info(), R"(calidra_info{device="R7",firmware="2.3.1",preparation="Lotto 7"} 1)");
    hear(Events::CommandSent{QStringLiteral("STOP"), CommandOrigin::Operator});
    EXPECT_EQ(info(), R"(calidra_info{device="R7",firmware="2.3.1",preparation=""} 1)");
    // A run the console resumes after a restart is open again under its name.
    feed.fold().setUnfinished(
        {4, QStringLiteral("Lotto 8"), QStringLiteral("R7"), QStringLiteral("10.0.0.7"), 0, 0}, 0);
    StatusSample running;
    running.running = true;
    running.phase = 1;
    hear(Events::StatusDecoded{running});
    EXPECT_EQ(info(), R"(calidra_info{device="R7",firmware="2.3.1",preparation="Lotto 8"} 1)");
}

} // namespace
