/*
 * Tests the text-file helpers: EncodeWindows1252 maps each character to its Windows-1252 byte or
 * to '?', and AppendLineToFile adds a CR LF ended line in that encoding. AppendLineToFile creates
 * the file but not its folder, and returns false rather than throwing when it cannot write.
 */
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the whole file, or the marker "<missing>" when it cannot be opened, so a missing file
// shows up as an ordinary mismatch in EXPECT_EQ.
QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct EncodingCase {
    const char* what;
    QString text;
    QByteArray bytes;
};

} // namespace

TEST(TextFileTest, EncodesWindows1252AndQuestionMarkForTheRest) {
    // U+0080 is a C1 control with no place in the code page, so it becomes '?', while U+0081 is
    // written back as byte 0x81; a surrogate pair counts as one character and yields a single '?'.
    const EncodingCase cases[] = {
        {"ascii", QStringLiteral("Rcvd=#1 25.0"), QByteArray("Rcvd=#1 25.0")},
        {"euro and accents", QStringLiteral("€àè"), QByteArray("\x80\xE0\xE8")},
        {"0x80-0x9F block", QStringLiteral("‚ŒŸ‰™ž"), QByteArray("\x82\x8C\x9F\x89\x99\x9E")},
        {"latin-1 half", QStringLiteral("\u00A0°ÿ"), QByteArray("\xA0\xB0\xFF")},
        {"CJK", QStringLiteral("a中b"), QByteArray("a?b")},
        {"pair is one character", QStringLiteral("x😀y"), QByteArray("x?y")},
        {"lone surrogate", QString(QChar(0xD800)), QByteArray("?")},
        // A real SUB control survives: only characters outside the code page become '?'.
        {"SUB control", QString(QChar(0x1A)), QByteArray("\x1A")},
        {"C1 that 0x80 is not", QString(QChar(0x80)), QByteArray("?")},
        {"undefined byte round trip", QString(QChar(0x81)), QByteArray("\x81")},
        {"empty", QString(), QByteArray()},
    };
    // The label is streamed after each failed expectation, so a failing case names itself.
    for (const EncodingCase& c : cases)
        EXPECT_EQ(EncodeWindows1252(c.text), c.bytes) << c.what;
}

TEST(TextFileTest, AppendsLinesWithCrLfCreatingTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fileName = dir.filePath(QStringLiteral("traffic.log"));

    EXPECT_TRUE(AppendLineToFile(fileName, QStringLiteral("Sent=P?")));
    // An empty line still yields a bare CR LF, as the expected bytes show.
    EXPECT_TRUE(AppendLineToFile(fileName, QString()));
    // The line goes through the same encoding: è becomes 0xE8 and 中 becomes '?'.
    EXPECT_TRUE(AppendLineToFile(fileName, QStringLiteral("è中")));

    EXPECT_EQ(ReadAll(fileName), QByteArray("Sent=P?\r\n\r\n\xE8?\r\n"));
}

TEST(TextFileTest, ReportsFailureWithoutThrowing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(
        AppendLineToFile(dir.filePath(QStringLiteral("missing/x.log")), QStringLiteral("a")));
    EXPECT_FALSE(AppendLineToFile(dir.path(), QStringLiteral("a"))); // a folder, not a file
    // The failed append must not have created the missing parent folder.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("missing"))).exists());
}
