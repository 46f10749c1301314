// The firmware update and the device settings between the real console and the real simulator:
// the simulator fetches the image from the console's firmware server and reports what it got on
// its debug stream, which the console records in calidra.txt.
#include "tests/e2e/LiveConsole.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

constexpr auto kDeadline = std::chrono::seconds(15);

// Bytes that differ from one position to the next, so a misplaced piece changes the digest.
QByteArray ImageBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

class FirmwareAndSettings : public ::testing::Test {
protected:
    // Starts console and simulator and waits until discovery has found the simulator, so the
    // console knows the device's address and the device knows the console's.
    void startAndDiscover(const QStringList& consoleArguments = {}) {
        live.start(consoleArguments);
        ASSERT_TRUE(LiveConsole::waitUntil(
            [&] {
                return live.readFile(live.devicesFile()).contains(QLatin1String("Reattore-Sim"));
            },
            kDeadline))
            << qPrintable(live.readFile(live.devicesFile()));
    }

    void putImageBesideTheConsole(const QByteArray& bytes) {
        QFile image(QDir(live.appDir()).filePath(QStringLiteral("firmware.bin")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        ASSERT_EQ(image.write(bytes), bytes.size());
    }

    // The simulator's last word on an update, as the console recorded it: "OTA OK ..." or
    // "OTA FAILED ...", without the console's time stamp.
    QString waitForOtaOutcome() {
        QString outcome;
        LiveConsole::waitUntil(
            [&] {
                const QStringList lines = live.readFile(live.debugFile()).split(QLatin1Char('\n'));
                for (const QString& line : lines) {
                    for (const QLatin1String mark :
                         {QLatin1String("OTA OK "), QLatin1String("OTA FAILED ")}) {
                        const qsizetype at = line.indexOf(mark);
                        if (at >= 0) {
                            outcome = line.mid(at).trimmed();
                            return true;
                        }
                    }
                }
                return false;
            },
            kDeadline);
        return outcome;
    }

    LiveConsole live;
};

TEST_F(FirmwareAndSettings, DeviceDownloadsTheImageBesideTheConsoleByteExact) {
    const QByteArray image = ImageBytes(5 * 1024 + 7);
    startAndDiscover({QStringLiteral("-n300")}); // any argument: the server listens from the start
    putImageBesideTheConsole(image);

    // The companion asks, the console passes "OTA" on, the device fetches the image.
    live.companionSend("OTA");

    const QString expected =
        QStringLiteral("OTA OK %1 bytes sha256 %2")
            .arg(image.size())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(waitForOtaOutcome(), expected) << qPrintable(live.readFile(live.debugFile()));
    EXPECT_TRUE(
        live.readFile(live.debugFile())
            .contains(
                QStringLiteral("OTA GET http://127.0.0.1:%1/firmware.bin").arg(live.httpPort())));
    EXPECT_TRUE(live.readFile(live.fallbackLog()).contains(QStringLiteral("Sent=OTA\r\n")));
    EXPECT_TRUE(live.consoleRunning());
}

struct RefusedUpdate {
    const char* name;
    QStringList consoleArguments;
    bool imageBeside;
    QString reason; // part of the simulator's report
};

// Readable in a failure.
void PrintTo(const RefusedUpdate& c, std::ostream* out) {
    *out << c.name;
}

class UpdateRefused : public FirmwareAndSettings,
                      public ::testing::WithParamInterface<RefusedUpdate> {};

TEST_P(UpdateRefused, DeviceGetsNoImage) {
    const RefusedUpdate& c = GetParam();
    startAndDiscover(c.consoleArguments);
    if (c.imageBeside)
        putImageBesideTheConsole(ImageBytes(1000));

    live.companionSend("OTA");

    const QString outcome = waitForOtaOutcome();
    EXPECT_TRUE(outcome.startsWith(QLatin1String("OTA FAILED "))) << qPrintable(outcome);
    EXPECT_TRUE(outcome.contains(c.reason, Qt::CaseInsensitive)) << qPrintable(outcome);
    EXPECT_TRUE(live.consoleRunning());
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareAndSettings, UpdateRefused,
    ::testing::Values(
        // Never an empty image: the device would flash nothing.
        RefusedUpdate{"NoImageBesideTheConsole",
                      {QStringLiteral("-n300")},
                      false,
                      QStringLiteral("Not Found")},
        // Without arguments the server waits for the OTA button, which the companion cannot press.
        RefusedUpdate{"ServerNotStartedWithoutArguments", {}, true, QStringLiteral("refused")}),
    [](const ::testing::TestParamInfo<RefusedUpdate>& info) { return info.param.name; });

// The reply's four settings, or an empty object when `text` is no settings reply.
QJsonObject SettingsReply(const QString& text) {
    if (!text.startsWith(QLatin1Char('{')))
        return {};
    return QJsonDocument::fromJson(text.toLatin1()).object();
}

TEST_F(FirmwareAndSettings, SettingsWrittenThroughTheCompanionComeBackInTheReply) {
    startAndDiscover();
    const QJsonObject written{{QStringLiteral("SoundVolume"), 60},
                              {QStringLiteral("StirMax"), 7000},
                              {QStringLiteral("StirMin"), 400},
                              {QStringLiteral("StirInc"), 3}};

    for (const char* command : {"VOL=60", "STIRMAX=7000", "STIRMIN=400", "STIRINC=3"})
        live.companionSend(command);
    // The device confirms each setting on its debug stream; the last one means all arrived.
    ASSERT_TRUE(LiveConsole::waitUntil(
        [&] { return live.readFile(live.debugFile()).contains(QLatin1String(R"("StirInc":3)")); },
        kDeadline))
        << qPrintable(live.readFile(live.debugFile()).right(1500));

    // Asked only now: the reply opens the settings dialog, and while that waits for an operator
    // the console hands over nothing more from the device port.
    live.companionSend("JSON");
    QJsonObject reply;
    EXPECT_TRUE(LiveConsole::waitUntil(
        [&] {
            for (const QString& text : live.companionReceived()) {
                reply = SettingsReply(text);
                if (!reply.isEmpty())
                    return true;
            }
            return false;
        },
        kDeadline));
    EXPECT_EQ(reply, written);

    const QString traffic = live.readFile(live.fallbackLog());
    for (const char* sent : {"Sent=VOL=60\r\n", "Sent=STIRMAX=7000\r\n", "Sent=STIRMIN=400\r\n",
                             "Sent=STIRINC=3\r\n", "Sent=JSON\r\n", "Rcvd={"})
        EXPECT_TRUE(traffic.contains(QLatin1String(sent))) << sent;
    EXPECT_TRUE(live.consoleRunning());
}

} // namespace
