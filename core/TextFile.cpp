#include "core/TextFile.h"

#include <QFile>
#include <utility>

namespace {

// Unicode code points of the bytes 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char EncodeCodePoint(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (int i = 0; i < 32; ++i) {
        // The five undefined bytes round-trip to the C1 controls of the same value, as on Windows.
        const char32_t mapped = kHighControls[i] != 0 ? kHighControls[i] : char32_t(0x80 + i);
        if (mapped == codePoint)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray EncodeWindows1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // never in the code page: one '?' for the whole character
            bytes.append('?');
        } else if (c.isSurrogate()) {
            bytes.append('?');
        } else {
            bytes.append(EncodeCodePoint(c.unicode()));
        }
    }
    return bytes;
}

bool AppendLineToFile(const QString& fileName, const QString& line) {
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::Append))
            return false;
        // One write per line, so concurrent appenders never split a line.
        const QByteArray bytes = EncodeWindows1252(line) + QByteArrayLiteral("\r\n");
        if (file.write(bytes) != bytes.size() || !file.flush())
            return false;
        file.close();
        return file.error() == QFileDevice::NoError;
    } catch (...) {
        return false;
    }
}

namespace {
// Lines gathered beyond this are written at once, so a flood never holds much in memory.
constexpr qsizetype kPendingBound = 64 * 1024;
} // namespace

LineAppender::~LineAppender() {
    close();
}

void LineAppender::append(const QString& fileName, const QString& line) {
    if (fileName != m_pendingFile) {
        flush();
        m_pendingFile = fileName;
    }
    m_pending += EncodeWindows1252(line);
    m_pending += "\r\n";
    if (m_pending.size() >= kPendingBound)
        flush();
}

bool LineAppender::flush() {
    if (m_pending.isEmpty())
        return true;
    const QByteArray bytes = std::exchange(m_pending, QByteArray());
    try {
        if (m_file.isOpen() && m_file.fileName() != m_pendingFile)
            m_file.close();
        if (!m_file.isOpen()) {
            m_file.setFileName(m_pendingFile);
            if (!m_file.open(QIODevice::Append | QIODevice::Unbuffered))
                return false;
        }
        if (m_file.write(bytes) != bytes.size()) {
            m_file.close(); // tried afresh with the next lines
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void LineAppender::close() {
    flush();
    m_file.close();
}
