// What the console reads about the image before offering it, and how one response reads it.
#include "firmware/FirmwareImageInfo.h"

#include "firmware/ImageStream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives each test its own temporary folder; write() overwrites the same firmware.bin in it on each
// call and returns its path.
class FirmwareImageTest : public ::testing::Test {
protected:
    // An assertion in SetUp stops the test before any case runs in a folder that could not be
    // made.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString write(const QByteArray& bytes) {
        const QString path = m_folder.filePath(QStringLiteral("firmware.bin"));
        QFile file(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(FirmwareImageTest, InfoGivesSizeAndDigest) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray sha256;
    };
    // The digests are lowercase hex of the whole file; the empty file must still exist, with size
    // 0 and the digest of no bytes.
    const Case cases[] = {
        {"empty", QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", QByteArray("abc"),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareImageInfo info = FirmwareImageInfo::Read(write(c.bytes));
        EXPECT_TRUE(info.exists);
        EXPECT_EQ(info.size, c.bytes.size());
        EXPECT_EQ(info.sha256Hex, c.sha256);
    }
}

TEST_F(FirmwareImageTest, InfoOfNoFile) {
    const QString folderPath = m_folder.filePath(QStringLiteral("firmware.bin"));
    // A folder named firmware.bin puts something at the path that is not a file, and it must read
    // as no image at all.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("firmware.bin")));
    // The empty path, a name with nothing behind it, and the folder: each must give exists false,
    // size 0 and no digest.
    for (const QString& path :
         {QString(), m_folder.filePath(QStringLiteral("absent.bin")), folderPath}) {
        SCOPED_TRACE(path.toStdString());
        const FirmwareImageInfo info = FirmwareImageInfo::Read(path);
        EXPECT_FALSE(info.exists);
        EXPECT_EQ(info.size, 0);
        EXPECT_TRUE(info.sha256Hex.isEmpty());
    }
}

TEST_F(FirmwareImageTest, StreamReadsInOrderAndNoticesAShrunkFile) {
    // Bytes '0' through '9' make every byte show its own offset, so any read shows where it
    // started.
    QByteArray bytes(10, 'x');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('0' + i);
    const QString path = write(bytes);

    ImageStream stream(path);
    ASSERT_EQ(stream.state(), ImageStream::State::Open);
    EXPECT_EQ(stream.size(), 10u);
    char piece[16];
    ASSERT_EQ(stream.read(piece, 4), 4u); // never more than asked
    EXPECT_EQ(QByteArray(piece, 4), "0123");
    ASSERT_EQ(stream.read(piece, 2), 2u); // front to back
    EXPECT_EQ(QByteArray(piece, 2), "45");

    // The file is cut short while it is being served: the read fails instead of inventing bytes.
    QFile::resize(path, 7);
    // The stream stands at offset 6 of a file now 7 bytes long; although byte 6 is still there,
    // the read of 4 returns 0.
    EXPECT_EQ(stream.read(piece, 4), 0u);

    // Past the end there is nothing more.
    ImageStream whole(path);
    // A fresh stream on the 7-byte file gives all 7 when asked for 16, then 0.
    ASSERT_EQ(whole.read(piece, sizeof(piece)), 7u);
    EXPECT_EQ(whole.read(piece, sizeof(piece)), 0u);

    // A path with nothing behind it opens in state Missing, not Open.
    EXPECT_EQ(ImageStream(m_folder.filePath(QStringLiteral("absent"))).state(),
              ImageStream::State::Missing);
}

} // namespace
