// The preparation record of a console that is killed outright (SIGKILL: no handler runs, nothing
// is flushed at exit): what the record holds is compared with the traffic log, which the console
// writes line by line as each datagram arrives, so its last lines are what the console heard just
// before it died.
#include "LiveConsole.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The simulator runs at 10 status messages a second (LiveConsole), each one different while it
// runs (the time left moves), so 15 lines are 1.5 s of the device's traffic.
constexpr int kStatusPerSecond = 10;
constexpr qsizetype kAtMostLost = kStatusPerSecond * 3 / 2;
// More than three seconds of messages before the kill: a writer that commits only when the
// console closes, or never, leaves none of them.
constexpr qsizetype kHeardBeforeKill = kStatusPerSecond * 4;

// The status lines of every traffic log in the preparation's folder, in time order (one file per
// day: a run across midnight has two).
QStringList StatusLines(const LiveConsole& live, const QString& preparation) {
    QDir folder(QDir(live.documentsDir()).filePath(QStringLiteral("Calidra/") + preparation));
    QStringList lines;
    for (const QString& file : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
        for (const QString& line :
             live.readFile(folder.filePath(file)).split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1Char('#'))) // kept without the "Rcvd=" of the fallback log
                lines << line;
    return lines;
}

TEST(RecordAfterKill, AKilledConsoleLosesAtMostTheLastSecond) {
    LiveConsole live;
    live.start();
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] { return live.readFile(live.devicesFile()).contains(QLatin1String("Reattore-Sim")); }));

    const QString name = QStringLiteral("Lotto interrotto");
    live.companionSend("PREP=" + name.toLatin1());
    live.companionSend("D1=00600");
    live.companionSend("RUN");
    ASSERT_TRUE(LiveConsole::waitUntil([&] {
        return StatusLines(live, name).filter(QStringLiteral("#R ")).size() >= kHeardBeforeKill;
    })) << StatusLines(live, name).size();

    EXPECT_EQ(live.signalConsole(SIGKILL, std::chrono::seconds(5)), -1);
    ASSERT_FALSE(live.consoleRunning());
    const QStringList heard = StatusLines(live, name);

    RecordReader reader(RecordSchema::DatabasePath(live.documentsDir()));
    ASSERT_TRUE(reader.isOpen()) << reader.error().toStdString();
    const auto run = reader.find(name);
    ASSERT_TRUE(run) << "the preparation was never committed";
    EXPECT_TRUE(run->outcome.isEmpty()) << "a killed console could not close it";
    const auto samples = reader.samples(run->id);
    ASSERT_FALSE(samples.empty()) << "nothing committed while the console ran; heard "
                                  << heard.size() << " status messages";

    // The newest recorded message among the last ones the console heard: whatever came after it
    // is what the kill lost.
    const qsizetype newest = heard.lastIndexOf(samples.back().raw);
    ASSERT_GE(newest, 0) << samples.back().raw.toStdString();
    const qsizetype lost = heard.size() - 1 - newest;
    EXPECT_LE(lost, kAtMostLost) << "heard " << heard.size() << ", recorded " << samples.size();
    // Everything before it is there too: one sample per message the decoder took (it skips a
    // repeat of the message before), give or take the moment the name arrived.
    qsizetype decoded = 0;
    for (qsizetype i = 0; i <= newest; ++i)
        decoded += i == 0 || heard.at(i) != heard.at(i - 1);
    EXPECT_GE(qsizetype(samples.size()), decoded - 3) << "of " << decoded;
}

} // namespace
