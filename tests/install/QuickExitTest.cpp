#include "ProgramRun.h"
#include "tests/support/EndsWithTest.h"

#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// --version and --help answer before the console opens a port or a window. The test holds the
// device port and names a window system that does not exist: a console that went further would
// fail to bind or abort creating its application object. Two of each run at once.
TEST(QuickExitTest, VersionAndHelpExitAtOnceWithoutPortOrWindow) {
    QUdpSocket devicePort;
    // Taken either by this test or by someone else: both serve.
    devicePort.bind(QHostAddress(QHostAddress::AnyIPv4), 12807, QUdpSocket::DontShareAddress);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-window-system"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    struct Case {
        const char* option;
        const char* firstLine;
    };
    const Case cases[] = {{"--version", "calidra " CALIDRA_VERSION_TEXT},
                          {"--help", "Uso: calidra [opzioni]"}};
    struct Started {
        const Case* which;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Started> started;
    for (const Case& c : cases) {
        for (int copy = 0; copy < 2; ++copy) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(environment);
            endsWithTest(*process);
            process->start(QStringLiteral(CALIDRA_CONSOLE_BINARY), {QLatin1String(c.option)});
            started.push_back({&c, std::move(process)});
        }
    }
    for (Started& s : started) {
        SCOPED_TRACE(s.which->option);
        ASSERT_TRUE(s.process->waitForFinished(30000)) << "still running";
        EXPECT_EQ(s.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(s.process->exitCode(), 0);
        const QString output = QString::fromUtf8(s.process->readAllStandardOutput());
        EXPECT_EQ(output.section(QLatin1Char('\n'), 0, 0), QLatin1String(s.which->firstLine));
        EXPECT_EQ(QString::fromUtf8(s.process->readAllStandardError()), QString());
    }
}

} // namespace
