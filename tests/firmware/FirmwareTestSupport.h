#pragma once

// What the firmware server tests share: a server on loopback with its log lines collected in the
// test's thread, image files in a temporary folder, and event-loop waits with deadlines.

#include "firmware/FirmwareServer.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <string>

namespace FirmwareTest {

using TestSupport::waitUntil;

// Bytes that differ from one position to the next, so a misplaced chunk shows.
inline QByteArray patternBytes(qsizetype size, char seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xff);
    return bytes;
}

inline std::string toStd(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A firmware server on 127.0.0.1, any free port, serving "firmware.bin" of a temporary folder to
// 127.0.0.1; its log lines are gathered in the test's thread as the console's log would get them.
class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        m_imagePath = m_folder.filePath(QStringLiteral("firmware.bin"));
        m_server = std::make_unique<FirmwareServer>([this] {
            ++m_pathQueries;
            return m_imagePath;
        });
        QObject::connect(m_server.get(), &FirmwareServer::logLine, &m_receiver,
                         [this](const QString& line) { m_lines << line; });
        m_server->setAllowedClients({QStringLiteral("127.0.0.1")});
    }

    void startServer(const QHostAddress& address = QHostAddress::LocalHost) {
        m_server->start(address, 0);
        ASSERT_TRUE(m_server->isListening());
        ASSERT_NE(m_server->port(), 0);
    }

    void writeImage(const QByteArray& bytes) {
        QFile file(m_imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    httplib::Client client() const {
        httplib::Client http("127.0.0.1", m_server->port());
        http.set_read_timeout(5, 0);
        http.set_connection_timeout(5, 0);
        return http;
    }

    // Waits until `count` lines equal `line`.
    bool waitForLine(const QString& line, qsizetype count = 1) {
        return waitUntil([&] { return m_lines.count(line) >= count; });
    }
    bool waitForLineStartingWith(const QString& prefix) {
        return waitUntil([&] {
            for (const QString& line : m_lines)
                if (line.startsWith(prefix))
                    return true;
            return false;
        });
    }

    QTemporaryDir m_folder;
    QString m_imagePath; // set before the server starts, read-only afterwards
    std::atomic<int> m_pathQueries{0};
    QObject m_receiver; // lives in the test's thread, so the lines arrive queued
    QStringList m_lines;
    std::unique_ptr<FirmwareServer> m_server;
};

} // namespace FirmwareTest
