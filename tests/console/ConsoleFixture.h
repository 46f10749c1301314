#pragma once

// A console (session and window) on ephemeral ports and temporary folders, with intervals short
// enough for a test, and a stand-in device on loopback that receives its commands.

#include "app/ConsoleSession.h"
#include "console/ConsoleStartUp.h"
#include "console/TFMain.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class ConsoleFixture : public ::testing::Test {
protected:
    ConsoleFixture() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           dir.filePath(QStringLiteral("native")));
        config.devicePort = 0;
        config.debugPort = 0;
        config.companionInPort = 0;
        config.companionOutPort = 9; // discard: nobody listens
        config.httpPort = 0;
        config.httpAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastAddress = QHostAddress(QHostAddress::LocalHost);
        config.broadcastPort = 9;
        config.deviceCommandPort = device.port();
        config.exeDir = dir.filePath(QStringLiteral("exe"));
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        config.currentDir = dir.filePath(QStringLiteral("cwd"));
        config.configDir = dir.filePath(QStringLiteral("cfg"));
        config.startupDelay = std::chrono::milliseconds(10);
        config.watchdogInterval = std::chrono::milliseconds(20);
        config.discoveryStep1 = config.discoveryStep2 = std::chrono::milliseconds(5);
        config.discoveryStep3 = config.discoveryStep4 = std::chrono::milliseconds(5);
        config.runDelay = config.commandSpacing = std::chrono::milliseconds(40);
        config.settingsSpacing = std::chrono::milliseconds(20);
        config.settingsButtonDelay = std::chrono::milliseconds(40);
        config.registryWriteSpacing = std::chrono::milliseconds(0);
        for (const char* sub : {"exe", "docs", "cwd", "cfg"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
    }

    void start(const QStringList& arguments = {}) {
        session = std::make_unique<ConsoleSession>(config, arguments);
        window = std::make_unique<TFMain>(*session);
        auto* startUp = new ConsoleStartUp(*session, *window);
        startUp->FormCreate();
        if (screen) { // as the console shows itself
            window->setScreen(screen);
            window->showFitted();
        } else {
            window->resize(1920, 1080);
            window->show();
        }
        startUp->FormShow();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return session->watchdogStarted(); }));
    }

    // A console that knows its device from the registry and whose watchdog is patient: no
    // discovery or silence lines mix with the lines a test looks for.
    void startWithKnownDevice(const QStringList& arguments = {}) {
        QFile registry(QDir(config.exeDir).filePath(QStringLiteral("Devices.json")));
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        registry.write(R"({"R1":"127.0.0.1"})");
        registry.close();
        config.watchdogInterval = std::chrono::hours(1);
        start(arguments);
        session->state().SetDuration1(QTime(2, 20, 0));
        session->state().SetDuration2(QTime(2, 20, 0));
    }

    // The stand-in device speaks once, so the console knows where to send its commands.
    void deviceSpeaks(const QByteArray& datagram = QByteArray(" ")) {
        ASSERT_TRUE(device.send(datagram, session->link().devicePort()));
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return session->link().LastIP() == QStringLiteral("127.0.0.1"); }));
    }

    void TearDown() override {
        if (window)
            window->close();
        window.reset();
        session.reset();
    }

    template <typename T>
    T* find(const char* name) {
        T* child = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QString logText() { return find<QPlainTextEdit>("mmoLog")->toPlainText(); }
    // The operator log's lines without their time stamps.
    QStringList logMessages() {
        QStringList messages;
        for (const QString& line : logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            messages << line.section(QStringLiteral(" - "), 1);
        return messages;
    }

    QString readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    TestSupport::UdpPeer device;
    ConsoleConfig config;
    QScreen* screen = nullptr; // the window goes on this screen when set, else 1920 x 1080 anywhere
    std::unique_ptr<ConsoleSession> session;
    std::unique_ptr<TFMain> window;
};
