// The console window: start-up, command line, registry at start, shutdown.
#include "console/panels/LogPanel.h"
#include "console/panels/MaintenancePanel.h"
#include "console/panels/PhaseParametersPanel.h"
#include "core/DeviceMap.h"
#include "core/Failure.h"
#include "core/TdmMain.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/dialogs/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using TestSupport::waitUntil;

namespace {

// A start with no arguments gives the plain window: the maintenance panel, its tools and
// pnlPhaseParameters are hidden, and the new phase panel is hidden at its height without the 1b
// body, with the 1b box unchecked.
TEST_F(ConsoleFixture, StartsWithNoArguments) {
    start();
    EXPECT_FALSE(session->firmwareServerWanted());
    EXPECT_FALSE(find<QWidget>("pnlAdvanced")->isVisible());
    EXPECT_FALSE(find<QWidget>("pnlAdvancedTools")->isVisibleTo(find<QWidget>("pnlAdvanced")));
    EXPECT_FALSE(find<QWidget>("pnlPhaseParameters")->isVisible());
    auto* phasePanel = find<PhaseParametersPanel>("pnlPhaseParametersNEW");
    EXPECT_FALSE(phasePanel->isVisible());
    EXPECT_EQ(phasePanel->height(), PhaseParametersPanel::kWithout1bHeight);
    EXPECT_FALSE(find<QWidget>("pnlBodyPH1b")->isVisibleTo(phasePanel));
    EXPECT_FALSE(find<QCheckBox>("chkPH1bEnabler")->isChecked());
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Calidra ") + QStringLiteral(CALIDRA_VERSION_TEXT));
    EXPECT_TRUE(find<QObject>("tmrInit") != nullptr);
    // The traffic memo, though hidden, is as tall as the trend: about 29 lines at design size.
    auto* advanced = find<MaintenancePanel>("pnlAdvanced");
    // The bound is the trend's height divided by 13.73 and truncated by int(): a trend 400 px tall
    // gives 29.13, so 29 lines.
    EXPECT_EQ(advanced->trafficLineBound(),
              int(find<QWidget>("tmstiTemperature")->height() / 13.73));
    // int(height / 13.73) > 20 holds only when the quotient reaches 21, that is, when the trend is
    // at least 289 px tall.
    EXPECT_GT(advanced->trafficLineBound(), 20);

    // "P?" went nowhere, since no device has spoken, but it is on record.
    const QString fallback =
        QDir(config.currentDir).filePath(session->trafficLog().UDPLogFileName());
    // UDPLogFile() is empty, so no log file was named on the command line, and the sent probe
    // lands in the file of that name under config.currentDir, with a CRLF line end.
    EXPECT_TRUE(readFile(fallback).startsWith(QStringLiteral("Sent=P?\r\n")));
    EXPECT_TRUE(session->trafficLog().UDPLogFile().isEmpty());
    // No Devices.json was written here, so discovery runs. Compare KnownDeviceSkipsDiscovery.
    EXPECT_TRUE(session->discoveryStarted());
    // The operator log line can come after start() returns, so the test polls for it instead of
    // reading it once.
    EXPECT_TRUE(waitUntil([&] {
        return find<QPlainTextEdit>("mmoLog")->toPlainText().contains(
            QStringLiteral("Cerco di acquisire il dispositivo ..."));
    }));
}

// Each argument shows on its own: -*A shows the maintenance panel, -*t shows its tools, -1B gives
// the phase panel its full height with the 1b body, and -n50 is accepted.
TEST_F(ConsoleFixture, CommandLineShapesTheWindow) {
    start({QStringLiteral("-*A"), QStringLiteral("-*t"), QStringLiteral("-1B"),
           QStringLiteral("-n50"), QStringLiteral("-LC:\\Logs\\Traffic.LOG")});
    EXPECT_TRUE(session->firmwareServerWanted());
    EXPECT_TRUE(find<QWidget>("pnlAdvanced")->isVisible());
    EXPECT_TRUE(find<QWidget>("pnlAdvancedTools")->isVisible());
    auto* phasePanel = find<PhaseParametersPanel>("pnlPhaseParametersNEW");
    EXPECT_EQ(phasePanel->height(), PhaseParametersPanel::kFullHeight);
    EXPECT_TRUE(find<QWidget>("pnlBodyPH1b")->isVisibleTo(phasePanel));
    // Only the file name of the -L path is kept, in lower case: "C:\Logs\Traffic.LOG" becomes
    // "traffic.log".
    EXPECT_EQ(session->trafficLog().UDPLogFileName(), QStringLiteral("traffic.log"));
}

// -*t without -*A leaves the tools hidden but still asks for the firmware server. A non-numeric -n
// value does not stop the start.
TEST_F(ConsoleFixture, ToolsAloneStayOutOfSight) {
    start({QStringLiteral("-*t"), QStringLiteral("-nabc")});
    EXPECT_FALSE(find<QWidget>("pnlAdvancedTools")->isVisible());
    EXPECT_TRUE(session->firmwareServerWanted());
}

TEST_F(ConsoleFixture, KnownDeviceSkipsDiscovery) {
    // The registry sits beside the executable and must exist before start(), since start-up reads
    // it to choose between a known device and discovery.
    QFile registry(QDir(config.exeDir).filePath(QStringLiteral("Devices.json")));
    ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
    registry.write(R"({"R2":"10.0.0.2","R1":"10.0.0.1"})");
    registry.close();
    start();
    EXPECT_FALSE(session->discoveryStarted());
    // The file's first name: the device the console last worked with, not the one sorting first.
    EXPECT_EQ(session->state().DeviceName(), QStringLiteral("R2"));
    // Nobody answers: the watchdog names the silent device.
    EXPECT_TRUE(waitUntil([&] {
        return find<QPlainTextEdit>("mmoLog")->toPlainText().contains(
            QStringLiteral("Nessuna comunicazione con i dispositivi Calidra..."));
    }));
}

TEST_F(ConsoleFixture, InstallPathIsRecorded) {
    start();
    QSettings stored(dir.filePath(QStringLiteral("native/Ostrani/Calidra.conf")),
                     QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("pathEXE")).toString(), config.exeDirOrDefault());
}

TEST_F(ConsoleFixture, TakenDevicePortStopsStartUp) {
    start();
    // The copy takes the port the running link actually holds, so the second session collides with
    // a port that is really in use.
    ConsoleConfig second = config;
    second.devicePort = session->link().devicePort();
    try {
        ConsoleSession other(second, {});
        FAIL() << "a second console started on a taken port";
    } catch (const Failure& failure) {
        // The Failure thrown from the constructor names the port, so the operator can tell which
        // one is taken.
        EXPECT_TRUE(failure.message().contains(QString::number(second.devicePort)));
    }
}

TEST_F(ConsoleFixture, ClosingMidCycleEndsPromptly) {
    // Both intervals are 30 s, so a close that waited for a pending step or tick would overrun the
    // 1 s limit below.
    config.discoveryStep4 = std::chrono::seconds(30);
    config.watchdogInterval = std::chrono::seconds(30);
    start();
    QElapsedTimer timer;
    timer.start();
    // The window is destroyed before the session, and the whole close, including both resets, is
    // timed.
    window->close();
    window.reset();
    session.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}

// The memo keeps one line more than its bound. With a bound of 29 and 31 lines logged, 30 blocks
// remain, ending at L30. A bound of 0 keeps only the newest line.
TEST_F(ConsoleFixture, TrafficMemoKeepsItsBound) {
    start({QStringLiteral("-*a")});
    find<MaintenancePanel>("pnlAdvanced")->setTrafficLineBound(29);
    for (int i = 0; i < 31; ++i)
        session->trafficLog().UDPLog(QStringLiteral("Sent=L%1").arg(i));
    auto* memo = find<QPlainTextEdit>("mmoUDPLog");
    // flushTraffic() moves the queued lines into the memo, so the block count is read after it has
    // run.
    find<MaintenancePanel>("pnlAdvanced")->flushTraffic();
    EXPECT_EQ(memo->document()->blockCount(), 30);
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("Sent=L30")));
    find<MaintenancePanel>("pnlAdvanced")->setTrafficLineBound(0);
    session->trafficLog().UDPLog(QStringLiteral("Sent=last"));
    find<MaintenancePanel>("pnlAdvanced")->flushTraffic();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Sent=last"));
}

} // namespace

namespace {

// The OTA question names the folder the image is really read from: beside the executable in a
// portable folder, the user's data folder when the executable's folder cannot be written.
class OtaQuestion : public ConsoleFixture, public ::testing::WithParamInterface<bool> {};

// true stands for a writable executable folder, the portable case. The user data folder lies under
// the temporary dir, so its path can be compared.
TEST_P(OtaQuestion, NamesTheFolderOfTheImage) {
    config.exeDirWritable = GetParam();
    config.userDataDir = dir.filePath(QStringLiteral("data"));
    start();
    QString question;
    // The answer is set up before the click, which opens the modal question. The callback copies
    // its text and closes it with done(2).
    ModalAnswer answer([&](QDialog* dialog) {
        question = dialog->findChild<QPlainTextEdit*>(QStringLiteral("mmoMessage"))->toPlainText();
        dialog->done(2);
    });
    // The panel and its tools are shown as the operator sees them before pressing OTA.
    find<QWidget>("pnlAdvanced")->show();
    find<MaintenancePanel>("pnlAdvanced")->showTools(true);
    find<QPushButton>("btnOTA")->click();
    ASSERT_TRUE(answer.answered());
    // The question ends with the full path of the image from NomeBIN(), so the path and the folder
    // word must agree.
    const QString expected = QStringLiteral("Hai posizionato il file firmware nella cartella ") +
                             (GetParam() ? QStringLiteral("dell'eseguibile ")
                                         : QStringLiteral("dei dati dell'utente ")) +
                             session->NomeBIN() + QLatin1Char('?');
    EXPECT_EQ(question, expected);
    // The image path starts in the executable's folder only when that folder is writable.
    EXPECT_EQ(session->NomeBIN().startsWith(config.exeDir), GetParam());
}

// The test names read Portable for true and SystemInstall for false.
INSTANTIATE_TEST_SUITE_P(ConsoleFixture, OtaQuestion, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("Portable") : std::string("SystemInstall");
});

// A firmware port that cannot be opened at a start with arguments is said after the start-up
// clear of the operator log, so the operator sees it.
TEST_F(ConsoleFixture, ABusyFirmwarePortAtStartIsStillInTheLog) {
    QTcpServer taken;
    // Port 0 lets the system pick a free port. The server keeps listening on it, so the console
    // cannot open the same port as its HTTP port.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    config.httpPort = taken.serverPort();
    start({QStringLiteral("-x")});
    const QString expected =
        QStringLiteral("Impossibile aprire la porta HTTP %1").arg(config.httpPort);
    // The failure line can come after start-up has cleared the log, so the test polls. On failure
    // it prints the whole log.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        const QStringList lines = logMessages();
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString& line) { return line.startsWith(expected); });
    })) << qPrintable(logText());
}

} // namespace
