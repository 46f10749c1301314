// How fast the firmware server hands its image to many clients at once, beside a plain loopback
// copy of the same bytes; and whether its memory grows with the image's size.
#include "bench/BenchReport.h"
#include "bench/LoopbackDownload.h"
#include "bench/PlainCopy.h"
#include "bench/ResidentMemory.h"
#include "firmware/FirmwareServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Concurrent downloads in every round, each on its own thread.
constexpr int kClients = 20;
constexpr quint64 kMiB = 1024 * 1024;
// At least 3 rounds and at most 25; past the third, rounds stop once 4 s have gone by.
constexpr int kMinimumRounds = 3;
constexpr int kMaximumRounds = 25;
constexpr qint64 kRoundsSpanMs = 4000;
const char* const kMemoryOption = "--memory";

QString TemporaryParent() {
    // Images of tens of megabytes stay in the build folder, not in the shared /tmp.
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("calidra-firmware-XXXXXX"));
}

// Writes `size` random bytes in 1 MiB pieces, the last one shorter: 64 KiB is a single 65536-byte
// piece cut from the block; false on open failure or a short write.
bool WriteImage(const QString& path, quint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<quint32> block(kMiB / sizeof(quint32));
    for (quint64 written = 0; written < size;) {
        QRandomGenerator::global()->fillRange(block.data(), block.size());
        const quint64 piece = std::min<quint64>(kMiB, size - written);
        if (file.write(reinterpret_cast<const char*>(block.data()), qint64(piece)) != qint64(piece))
            return false;
        written += piece;
    }
    return true;
}

// Sums over every round and client: bytes received and wall time, the worst first-byte wait, and
// whether every download was whole.
struct Rounds {
    quint64 bytes = 0;
    qint64 nanoseconds = 0;
    qint64 slowestFirstByteNs = 0; // the longest any client waited for its first byte
    bool complete = true;          // every client got the whole image

    // Zero time gives 0 rather than a division by zero.
    double mibPerSecond() const {
        return nanoseconds == 0 ? 0.0 : double(bytes) / double(kMiB) * 1e9 / double(nanoseconds);
    }
};

// All clients at once, each on a thread of its own; adds the round to `total`.
void Parallel(const std::function<LoopbackDownload()>& download, quint64 imageSize, Rounds& total) {
    // Each thread writes only its own slot, read after every join, so no lock is needed.
    std::vector<LoopbackDownload> results(kClients);
    std::vector<std::thread> clients;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&results, &download, i] { results[std::size_t(i)] = download(); });
    for (std::thread& client : clients)
        client.join();
    // Timed from before the first thread starts to after the last join, so thread start-up is
    // counted.
    total.nanoseconds += clock.nsecsElapsed();
    for (const LoopbackDownload& result : results) {
        total.bytes += result.bytes;
        total.complete = total.complete && result.bytes == imageSize;
        total.slowestFirstByteNs = std::max(total.slowestFirstByteNs, result.firstByteNs);
    }
}

void Throughput(BenchReport& report, const FirmwareServer& server, const QString& image,
                quint64 imageSize) {
    // A plain copy given the server's chunk size and connection limit, so the ratio compares like
    // with like.
    const PlainCopy plain(image, FirmwareServer::kChunkSize, FirmwareServer::kMaxConnections);
    const quint16 serverPort = server.port();
    const quint16 plainPort = plain.port();
    // Alternating rounds, so whatever else the computer does weighs on both alike.
    Rounds served;
    Rounds copied;
    int rounds = 0;
    QElapsedTimer span;
    span.start();
    // With 3 rounds done the loop goes on while under 25 rounds and under 4000 ms, so a slow
    // computer still runs three.
    while (rounds < kMinimumRounds || (rounds < kMaximumRounds && span.elapsed() < kRoundsSpanMs)) {
        Parallel([serverPort] { return LoopbackDownload::HttpGet(serverPort); }, imageSize, served);
        Parallel([plainPort] { return LoopbackDownload::ReadToEnd(plainPort); }, imageSize, copied);
        ++rounds;
    }
    // Passing needs the ratio and every server download whole; the copy's completeness only shows
    // in the text.
    const double ratio =
        copied.mibPerSecond() == 0 ? 0.0 : served.mibPerSecond() / copied.mibPerSecond();
    report.measurement(
        QStringLiteral("throughput, %1 clients x %2 MiB").arg(kClients).arg(imageSize / kMiB),
        QStringLiteral("server %1 MiB/s, plain loopback copy %2 MiB/s, ratio %3 over %4 rounds; "
                       "slowest first byte %5 ms (server), %6 ms (plain)%7")
            .arg(served.mibPerSecond(), 0, 'f', 0)
            .arg(copied.mibPerSecond(), 0, 'f', 0)
            .arg(ratio, 0, 'f', 3)
            .arg(rounds)
            .arg(double(served.slowestFirstByteNs) / 1e6, 0, 'f', 1)
            .arg(double(copied.slowestFirstByteNs) / 1e6, 0, 'f', 1)
            .arg(served.complete && copied.complete
                     ? QString()
                     : QStringLiteral(" (SOME DOWNLOADS INCOMPLETE)")),
        QStringLiteral("ratio >= 0.80"), ratio >= 0.8 && served.complete);
}

// In a fresh process, so one image's allocations do not hide another's: serves a small image to
// every client first (threads, stacks and buffers settle), then the large one while sampling the
// resident memory. Prints "<growth bytes> <1 when every download was whole>".
int MeasureMemory(quint64 imageMiB) {
    const QTemporaryDir dir(TemporaryParent());
    const QString small = dir.filePath(QStringLiteral("small.bin"));
    const QString large = dir.filePath(QStringLiteral("firmware.bin"));
    // Exit code 2 tells the parent the measurement failed.
    if (!WriteImage(small, 64 * 1024) || !WriteImage(large, imageMiB * kMiB))
        return 2;
    std::atomic<bool> serveLarge{false};
    // The callback names the file at each request, so flipping `serveLarge` swaps the image
    // without restarting the server.
    FirmwareServer server([&] { return serveLarge ? large : small; });
    server.setAllowedClients({QStringLiteral("127.0.0.1")});
    server.start(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = server.port();
    const auto download = [port] { return LoopbackDownload::HttpGet(port); };
    Rounds warmUp;
    // Two small rounds first, so threads, stacks and buffers exist before the baseline is taken.
    for (int i = 0; i < 2; ++i)
        Parallel(download, 64 * 1024, warmUp);

    serveLarge = true;
    // Baseline before the large round; the sampler's stop() returns the peak it saw during that
    // round.
    const quint64 before = ResidentMemory::now();
    ResidentMemory sampler;
    Rounds round;
    Parallel(download, imageMiB * kMiB, round);
    const quint64 peak = sampler.stop();
    server.stop();
    // Growth is clamped to 0 when the peak stays below the baseline.
    std::printf("%llu %d\n", static_cast<unsigned long long>(peak > before ? peak - before : 0),
                round.complete ? 1 : 0);
    return 0;
}

struct Growth {
    bool measured = false;
    quint64 bytes = 0;
    bool complete = false;
};

Growth MemoryGrowth(quint64 imageMiB) {
    // The child's standard error is forwarded here, while its standard output is kept for parsing.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kMemoryOption), QString::number(imageMiB)});
    Growth growth;
    // A child still running after 45 s is killed and reported as unmeasured.
    if (!child.waitForFinished(45000)) {
        child.kill();
        child.waitForFinished();
        return growth;
    }
    // Expects exactly "growth complete"; a nonzero exit or any other shape leaves `measured`
    // false.
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() != 2)
        return growth;
    growth.measured = true;
    growth.bytes = fields.at(0).toULongLong();
    growth.complete = fields.at(1) == "1";
    return growth;
}

QString MiBText(quint64 bytes) {
    return QString::number(double(bytes) / double(kMiB), 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Exactly "--memory <MiB>" makes this process the measuring child.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String(kMemoryOption))
        return MeasureMemory(arguments.at(2).toULongLong());

    BenchReport report(QStringLiteral("firmware"));
    // An exception from the throughput part is reported as its failure, and the memory part still
    // runs.
    try {
        const QTemporaryDir dir(TemporaryParent());
        const QString image = dir.filePath(QStringLiteral("firmware.bin"));
        const quint64 size = 4 * kMiB;
        if (!WriteImage(image, size)) {
            report.failure(QStringLiteral("throughput"), QStringLiteral("no image file"));
            return report.exitCode();
        }
        FirmwareServer server([image] { return image; });
        server.setAllowedClients({QStringLiteral("127.0.0.1")});
        server.start(QHostAddress(QHostAddress::LocalHost), 0);
        Throughput(report, server, image, size);
        server.stop();
    } catch (const std::exception& e) {
        report.failure(QStringLiteral("throughput"), QString::fromLocal8Bit(e.what()));
    }

    // Each size runs in a process of its own, so one image's allocations cannot hide the other's.
    const Growth small = MemoryGrowth(4);
    const Growth large = MemoryGrowth(32);
    if (!small.measured || !large.measured) {
        report.failure(QStringLiteral("memory"), QStringLiteral("a measuring process failed"));
        return report.exitCode();
    }
    // Holding even one image would add its size; a few MiB of slack absorbs the allocator.
    const quint64 slack = 4 * kMiB;
    // Passes when the 32 MiB growth stays within the 4 MiB growth plus slack, e.g. 6 MiB and 9 MiB
    // pass since 9 <= 10, and every download was whole.
    report.measurement(QStringLiteral("memory, %1 clients").arg(kClients),
                       QStringLiteral("resident growth %1 serving 4 MiB, %2 serving 32 MiB%3")
                           .arg(MiBText(small.bytes), MiBText(large.bytes))
                           .arg(small.complete && large.complete
                                    ? QString()
                                    : QStringLiteral(" (SOME DOWNLOADS INCOMPLETE)")),
                       QStringLiteral("32 MiB growth <= 4 MiB growth + 4 MiB"),
                       large.bytes <= small.bytes + slack && small.complete && large.complete);
    return report.exitCode();
}
