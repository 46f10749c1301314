// What the lab board costs: the console's processor time while 50 reactors publish their state
// once a second on the broker, with its board off and on, and the bytes a browser following the
// board's events receives in a minute.
#include "bench/BenchReport.h"
#include "bench/BenchWait.h"
#include "bench/ConsoleProcess.h"
#include "bench/FreePorts.h"
#include "bench/LocalBroker.h"
#include "bench/ReactorFleet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The fill check below waits for the board to list at least this many reactors.
constexpr int kReactors = 50;
// The board pass lasts a minute, so its per-minute byte and event figures need little scaling.
constexpr auto kBoardPhase = 60s;
constexpr auto kBaselinePhase = 20s;

// Returns the connected descriptor, or -1 when connect or send fails; MSG_NOSIGNAL turns a closed
// peer into an error instead of SIGPIPE. An empty request sends nothing, which the start probe
// uses to test only that the port accepts connections.
int openRequest(quint16 port, const QByteArray& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A browser's share of the board: its event stream, read as it comes, bytes and events counted.
class BoardReader final {
public:
    // The thread opens its own connection, so constructing the reader starts the stream; the
    // counters are atomics because the main thread reads them while this thread adds.
    explicit BoardReader(quint16 port) {
        m_thread = std::thread([this, port] {
            const int fd = openRequest(port, "GET /lab/events HTTP/1.1\r\nHost: bench\r\n"
                                             "Accept: text/event-stream\r\n\r\n");
            if (fd < 0)
                return;
            char buffer[65536];
            QByteArray tail;
            while (!m_stop) {
                pollfd ready{fd, POLLIN, 0};
                // The 100 ms poll lets the stop flag be seen even when no data arrives.
                if (::poll(&ready, 1, 100) <= 0)
                    continue;
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                // Zero means the console closed the stream; the thread ends keeping its counts.
                if (got <= 0)
                    break;
                m_bytes += quint64(got);
                // Events end in a blank line; one may be split between reads.
                tail.append(buffer, got);
                // For example a tail of "a\n\nb\n\nc" counts two events and keeps "c" for the next
                // read.
                for (qsizetype end; (end = tail.indexOf("\n\n")) >= 0;) {
                    ++m_events;
                    tail.remove(0, end + 2);
                }
            }
            ::close(fd);
        });
    }
    // Returns within about one poll period of the stop flag, since recv is called only after poll
    // reports data.
    ~BoardReader() {
        m_stop = true;
        m_thread.join();
    }
    quint64 bytes() const { return m_bytes; }
    quint64 events() const { return m_events; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_bytes{0};
    std::atomic<quint64> m_events{0};
};

// The reactors the board shows now, through its JSON.
int boardSize(quint16 port) {
    // Connection: close makes the console end the answer, so reading until recv returns 0 gathers
    // all of it.
    const int fd =
        openRequest(port, "GET /api/lab HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
    if (fd < 0)
        return -1;
    QByteArray answer;
    char buffer[65536];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, got);
    ::close(fd);
    // An answer without the blank line after its headers gives -1; a body that is not JSON gives
    // 0, its reactors array then being empty.
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? -1
                    : int(QJsonDocument::fromJson(answer.sliced(body + 4))
                              .object()
                              .value(QStringLiteral("reactors"))
                              .toArray()
                              .size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchReport report(QStringLiteral("board"));
    const QStringList arguments = QCoreApplication::arguments();
    // The console binary comes from the first argument, else from the path built in.
    const QString binary =
        arguments.size() > 1 ? arguments.at(1) : QStringLiteral(CALIDRA_CONSOLE_BINARY);

    LocalBroker broker;
    if (!broker.start()) {
        report.failure(QStringLiteral("broker"), QStringLiteral("mosquitto did not start"));
        return report.exitCode();
    }
    // The console's own topic is "calidra/bench": the reactors sit beside it.
    ReactorFleet fleet(broker.port(), "calidra", kReactors);
    // fleet.start is retried every 50 ms for up to 10 s while the broker does not answer.
    if (!WaitFor([&] { return fleet.start(); }, 10s)) {
        report.failure(QStringLiteral("reactors"), QStringLiteral("the broker did not answer"));
        return report.exitCode();
    }

    // -1 until a pass is measured; the board-off pass runs first and the board-on pass is compared
    // with it.
    double baseline = -1;
    for (const bool board : {false, true}) {
        // Each pass builds its own console, destroyed at the end of the pass or at continue, so
        // the board-off console is gone before the board-on one starts.
        ConsoleProcess console(binary, QCoreApplication::applicationDirPath());
        const quint16 webPort = FreeTcpPort();
        console.setExtraSettings(QStringLiteral("[Web]\nPort=%1\nAddress=127.0.0.1\nLabBoard=%2\n")
                                     .arg(webPort)
                                     .arg(board ? 1 : 0)
                                     .toLatin1() +
                                 broker.consoleSettings());
        const QString name = board ? QStringLiteral("board on, a browser following it")
                                   : QStringLiteral("board off");
        // The console counts as up once its web port accepts a connection, which is closed at
        // once.
        if (!console.start() || !WaitFor(
                                    [&] {
                                        const int probe = openRequest(webPort, "");
                                        if (probe >= 0)
                                            ::close(probe);
                                        return probe >= 0;
                                    },
                                    20s)) {
            report.failure(name,
                           QStringLiteral("the console did not start: ") + console.errorHead(5));
            continue;
        }
        // Measuring starts only once the board lists all the reactors.
        if (board && !WaitFor([&] { return boardSize(webPort) >= kReactors; }, 20s)) {
            report.failure(
                name,
                QStringLiteral("the board did not fill: %1 reactors").arg(boardSize(webPort)));
            continue;
        }
        std::unique_ptr<BoardReader> reader;
        if (board)
            reader = std::make_unique<BoardReader>(webPort);
        QThread::sleep(2); // settled: the first event read, the timers running
        // Everything is counted as a difference from here, so the settling seconds stay out of the
        // figures.
        const quint64 bytesBefore = reader ? reader->bytes() : 0;
        const quint64 eventsBefore = reader ? reader->events() : 0;
        const quint64 publishedBefore = fleet.published();
        const double cpuBefore = console.cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const auto phase = board ? kBoardPhase : kBaselinePhase;
        QThread::msleep(std::chrono::milliseconds(phase).count());
        const double seconds = double(clock.elapsed()) / 1000.0;
        // Processor seconds per wall second: 0.6 s of processor time over 60 s is 0.01, printed as
        // 1.00% of a core.
        const double cpu = (console.cpuSeconds() - cpuBefore) / seconds;
        // With 50 reactors each publishing once a second this is about 50.
        const double states = double(fleet.published() - publishedBefore) / seconds;
        if (baseline < 0)
            baseline = cpu;
        QString figures = QStringLiteral("console cpu %1% of a core (%2 points beside the board "
                                         "off), %3 states/s on the broker")
                              .arg(cpu * 100.0, 0, 'f', 2)
                              .arg((cpu - baseline) * 100.0, 0, 'f', 2)
                              .arg(states, 0, 'f', 1);
        // The board-off pass has no reader and no target; it is printed as a note and serves as
        // the baseline.
        if (!reader) {
            report.note(name, figures);
            continue;
        }
        // Scales the counts to a minute: 600 KiB over 60.5 s becomes 600 × 60 / 60.5, about 595
        // KiB.
        const double perMinute = 60.0 / seconds;
        const double bytes = double(reader->bytes() - bytesBefore) * perMinute;
        const double events = double(reader->events() - eventsBefore) * perMinute;
        figures += QStringLiteral(", %1 reactors shown; a browser receives %2 KiB a minute in %3 "
                                  "events (%4 KiB each)")
                       .arg(boardSize(webPort))
                       .arg(bytes / 1024.0, 0, 'f', 0)
                       .arg(events, 0, 'f', 0)
                       .arg(events > 0 ? bytes / events / 1024.0 : 0.0, 0, 'f', 1);
        // The board on must stay a small part of a core beside the console without it.
        report.measurement(name, figures, QStringLiteral("under 5 points of a core"),
                           (cpu - baseline) < 0.05);
    }
    // 1 when any pass failed or missed its target.
    return report.exitCode();
}
