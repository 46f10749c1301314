/*
 * Starts the simulator: parses the command line, binds the device socket, wires the simulator to
 * the socket, the stderr log and optionally stdin, then runs the event loop. It exits with 0 after
 * help or version, 2 on a bad command line and 1 when the port cannot be bound. Otherwise it runs
 * until the simulator asks to quit. The simulator's clock is the milliseconds elapsed since just
 * before it was built.
 */
#include "sim/DeviceSocket.h"
#include "sim/ReactorSimulator.h"
#include "sim/SimCommandLine.h"
#include "sim/StdinReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTime>
#include <cstdio>

namespace {

// Flushes after every line, so nothing waits in a buffer when the stream is a pipe.
void printTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void logToStderr(const QString& line) {
    // Each line gets a time prefix, for example "14:03:07.250 send failed: …".
    printTo(stderr, QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + line);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calidra-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CALIDRA_VERSION_TEXT));

    const SimCommandLine::Result parsed = SimCommandLine::parse(QCoreApplication::arguments());
    switch (parsed.action) {
    case SimCommandLine::Action::Help:
    case SimCommandLine::Action::Version:
        printTo(stdout, parsed.text);
        return 0;
    case SimCommandLine::Action::Error:
        // Prints, for example, "calidra-sim: <text>" with "Try --help." on the next line.
        printTo(stderr, QStringLiteral("calidra-sim: %1\nTry --help.").arg(parsed.text));
        return 2;
    case SimCommandLine::Action::Run:
        break;
    }
    const SimOptions& options = parsed.options;

    // Binding comes before the simulator exists, so a port that cannot be taken ends the program
    // before anything is sent.
    DeviceSocket socket;
    QString error;
    if (!socket.bind(options.bindAddress, options.port, &error)) {
        printTo(stderr, QStringLiteral("calidra-sim: cannot listen on %1:%2: %3")
                            .arg(options.bindAddress.toString())
                            .arg(options.port)
                            .arg(error));
        return 1;
    }

    QElapsedTimer uptime;
    uptime.start();
    // Both lambdas hold references to uptime and socket. These are declared earlier, so they are
    // destroyed after the simulator.
    ReactorSimulator simulator(
        options, [&uptime] { return uptime.elapsed(); },
        [&socket](const QByteArray& data, const QHostAddress& address, quint16 port) {
            socket.send(data, address, port);
        });
    QObject::connect(&simulator, &ReactorSimulator::logLine, &app, &logToStderr);
    // Queued, so the quit is handled by the event loop after the emitting slot has returned.
    QObject::connect(&simulator, &ReactorSimulator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&socket, &DeviceSocket::datagramReceived, &simulator,
                     &ReactorSimulator::handleDatagram);
    QObject::connect(&socket, &DeviceSocket::sendFailed, &app, [](const QString& reason) {
        logToStderr(QStringLiteral("send failed: %1").arg(reason));
    });

    // Declared after the simulator, so it is destroyed first and its thread stops posting to it.
    StdinReader stdinReader;
    if (options.readStdin) {
        QObject::connect(&stdinReader, &StdinReader::lineRead, &simulator,
                         &ReactorSimulator::handleOperatorLine);
        stdinReader.start();
    }

    logToStderr(QStringLiteral("listening on %1:%2; console port %3, debug port %4, http port %5")
                    .arg(options.bindAddress.toString())
                    .arg(socket.localPort())
                    .arg(options.consolePort)
                    .arg(options.debugPort)
                    .arg(options.httpPort));
    simulator.boot();
    simulator.startTicking();
    // Returns 0 once quit ends the loop.
    return QCoreApplication::exec();
}
