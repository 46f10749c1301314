// The chain the writer keeps across the file: its links are the SHA-256 of the bytes the README
// defines (checked here by building them independently), values SQLite stores in its
// own way (-0.0, infinities, text that is not ASCII, a NUL inside a text) verify as written, and
// the operator's commands carry who gave them.
#include "record/ChainAnchors.h"
#include "record/ChainVerifier.h"
#include "record/OperatorName.h"
#include "record/RecordChain.h"
#include "tests/record/RecordTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace {

// The chain's integer encoding is tag byte 1 and then eight big-endian bytes of the
// two's-complement value. For example, 1 becomes 01 followed by seven zero bytes and 01.
QByteArray Integer(qint64 v) {
    QByteArray out(1, '\x01');
    char bytes[8];
    qToBigEndian(quint64(v), bytes);
    return out + QByteArray(bytes, 8);
}

// Tag 2, then the IEEE 754 bits in big-endian order. bit_cast keeps -0.0 apart from 0.0 and
// encodes infinities bit for bit.
QByteArray Real(double v) {
    QByteArray out(1, '\x02');
    char bytes[8];
    qToBigEndian(std::bit_cast<quint64>(v), bytes);
    return out + QByteArray(bytes, 8);
}

// Tag 3, a 4-byte big-endian byte count, then the UTF-8 bytes. A NUL inside the text counts in the
// length.
QByteArray Text(const QByteArray& utf8) {
    QByteArray out(1, '\x03');
    char length[4];
    qToBigEndian(quint32(utf8.size()), length);
    return out + QByteArray(length, 4) + utf8;
}

TEST_F(RecordFixture, ALinkIsTheHashOfTheBytesTheReadmeDefines) {
    startRecorder();
    onPreparationNamed(QStringLiteral("Lotto 1"));
    // Draining writes the start event as link 1, and the following sample goes into link 2.
    recorder->drain(); // the start event: link 1
    advance(250);
    StatusSample s = Status(true, 1, 25.5f);
    s.raw = QStringLiteral("#R 1 025.5 ° é");
    onStatus(s);
    recorder->drain(); // link 2: one sample

    RecordReader reader(path());
    const auto p = reader.find(QStringLiteral("Lotto 1"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->chainLinks, 2);
    const auto db = SqliteConnection::Open(path(), SQLITE_OPEN_READONLY, nullptr);
    SqliteStatement first =
        db->prepare(QStringLiteral("SELECT hash, gseq, fields FROM chain WHERE seq = 1"));
    ASSERT_EQ(first.step(), SQLITE_ROW);
    // Link 1's hash starts the bytes of link 2, so the chain ties each link to the one before it.
    const QByteArray link1(static_cast<const char*>(sqlite3_column_blob(first.handle(), 0)),
                           sqlite3_column_bytes(first.handle(), 0));
    EXPECT_EQ(first.int64(1), 1) << "the first link of the file";
    EXPECT_EQ(sqlite3_column_bytes(first.handle(), 2), 32) << "the opening link carries the fields";

    // Link 2 of the file, the preparation's second: one sample, no fields, the summary after it.
    QByteArray bytes = link1;
    // A 40-byte head of five big-endian 8-byte integers at offsets 0, 8, 16, 24 and 32: file link
    // 2, the preparation's id, its link 2, one sample, and zero.
    char head[40];
    for (const auto& [at, value] :
         {std::pair{0, qint64(2)}, std::pair{8, p->id}, std::pair{16, qint64(2)},
          std::pair{24, qint64(1)}, std::pair{32, qint64(0)}})
        qToBigEndian(quint64(value), head + at);
    bytes += QByteArray(head, 40);
    bytes += '\x00';
    // After a zero byte, the summary follows: a one byte, the sample's temperature and three
    // integers, the last being the sample's time.
    bytes += '\x01' + Real(25.5) + Integer(0) + Integer(1) + Integer(m_now.toMSecsSinceEpoch());
    // The sample row is encoded with its 'S' tag and columns, raw text last, then hashed on its
    // own. Only its SHA-256 joins the link's bytes.
    const QByteArray row = 'S' + Integer(m_now.toMSecsSinceEpoch()) + Integer(1) + Integer(0) +
                           Integer(1) + Real(25.5) + Real(60) + Integer(600) + Integer(1) +
                           Integer(0) + Integer(0) +
                           Text(QStringLiteral("#R 1 025.5 ° é").toUtf8());
    bytes += QCryptographicHash::hash(row, QCryptographicHash::Sha256);
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), p->chainHash);
    // The verifier, reading the file, must reach the same final hash as these hand-built bytes.
    EXPECT_EQ(reader.verify(p->id)->lastHash, p->chainHash);
}

TEST_F(RecordFixture, ValuesSqliteStoresItsOwnWayVerifyAsWritten) {
    startRecorder();
    onPreparationNamed(QStringLiteral("Valori estremi"));
    // -0.0 carries a sign bit, infinity and 1e300 sit at the extremes, and 0.1 has no exact binary
    // form. Each must hash as written.
    const double temperatures[] = {-0.0, std::numeric_limits<double>::infinity(), 1e300, -273.15,
                                   0.1};
    recorder->drain();
    // Stopping the recorder leaves the writer below as the only one writing to the file.
    stopRecorder();
    // Rows with those values through the writer's own path, as a hand-made batch.
    RecordBatch batch;
    const auto p = RecordReader(path()).find(QStringLiteral("Valori estremi"));
    ASSERT_TRUE(p);
    for (const double t : temperatures) {
        SampleRow row;
        row.key = p->id;
        row.timeMs = m_now.toMSecsSinceEpoch();
        row.temperature = t;
        row.setPoint = -0.0;
        // Three characters with a NUL in the middle, which must be kept whole rather than cut
        // short.
        row.raw = QStringLiteral("x\u0000y");
        batch.samples.push_back(row);
    }
    batch.events.push_back(EventRow{p->id, m_now.toMSecsSinceEpoch(), EventKind::Note,
                                    QStringLiteral("ü\u0000"), QString(), QStringLiteral("Ölund")});
    // A writer made directly so the hand-made batch follows the normal write and hash path.
    // drain() waits until it is written.
    RecordWriter writer(path(), {}, {});
    writer.submit(std::move(batch));
    writer.drain();
    RecordReader reader(path());
    const auto check = reader.verify(p->id);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->state, ChainCheck::State::Intact) << check->reason.toStdString();
}

TEST_F(RecordFixture, TheOperatorsCommandsCarryWhoGaveThem) {
    const struct {
        const char* configured;
        QString expected;
    } cases[] = {{"", OperatorName::System()},
                 {"  Laboratorio 3 ", QStringLiteral("Laboratorio 3")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        config.recordOperator = QString::fromUtf8(c.configured);
        startRecorder();
        const QString name = QStringLiteral("Lotto ") + QString::fromUtf8(c.configured);
        onPreparationNamed(name);
        onCommand(QStringLiteral("RUN"), CommandOrigin::Operator);
        onCommand(QStringLiteral("SPT1=50"), CommandOrigin::TimedStep);
        onCommand(QStringLiteral("P?"), CommandOrigin::Console);
        onCommand(QStringLiteral("STOP"), CommandOrigin::Companion);
        recorder->drain();
        stopRecorder();
        RecordReader reader(path());
        QStringList authors;
        for (const EventRow& e : reader.events(reader.find(name)->id))
            if (e.kind == EventKind::Command)
                authors << e.detail + QLatin1Char('=') + e.author;
        // Operator and TimedStep commands carry the configured name. Console and Companion
        // commands carry an empty author.
        EXPECT_EQ(authors, (QStringList{QStringLiteral("RUN=") + c.expected,
                                        QStringLiteral("SPT1=50=") + c.expected,
                                        QStringLiteral("P?="), QStringLiteral("STOP=")}));
    }
    // System() must not be empty, otherwise the first case could not tell a named author from no
    // author.
    EXPECT_FALSE(OperatorName::System().isEmpty());
}

} // namespace

namespace {

// What the record gives to keep outside the computer: the chain's head once a transaction is
// written (then at most every few minutes), and each preparation's fingerprint once its end is
// written; both match the record, as anchors.
TEST_F(RecordFixture, TheRecordGivesItsFingerprintsAsAnchors) {
    startRecorder();
    std::vector<RecordWriter::Anchor> anchors;
    // Connected before any writing, so the first anchor is not missed.
    QObject::connect(recorder.get(), &Recorder::anchored,
                     [&](qint64 id, qint64 sequence, const QByteArray& hash, bool ended) {
                         anchors.push_back(RecordWriter::Anchor{id, sequence, hash, ended});
                     });
    onPreparationNamed(QStringLiteral("Lotto 1"));
    onCommand(QStringLiteral("RUN"), CommandOrigin::Operator);
    // Eight samples 250 ms apart, drained after the 4th and 8th, so the preparation spans several
    // transactions.
    for (int i = 0; i < 8; ++i) {
        advance(250);
        onStatus(Status(true, 1, 25 + i));
        if (i % 4 == 3)
            recorder->drain();
    }
    onCommand(QStringLiteral("STOP"), CommandOrigin::Operator);
    recorder->drain();
    // Runs pending events so any anchored signal delivered through the event loop reaches the
    // lambda before the counts.
    QCoreApplication::processEvents();

    const auto p = RecordReader(path()).find(QStringLiteral("Lotto 1"));
    ASSERT_TRUE(p);
    ASSERT_GE(anchors.size(), 2u);
    EXPECT_FALSE(anchors.front().ended) << "the head, after the first transaction";
    const auto ended = std::find_if(anchors.begin(), anchors.end(),
                                    [](const RecordWriter::Anchor& a) { return a.ended; });
    ASSERT_NE(ended, anchors.end());
    EXPECT_EQ(ended->preparationId, p->id);
    EXPECT_EQ(ended->hash, p->chainHash) << "its fingerprint once its end is written";
    // Only about two seconds pass in the test, so the head is given exactly once, after the first
    // transaction.
    EXPECT_EQ(std::count_if(anchors.begin(), anchors.end(),
                            [](const RecordWriter::Anchor& a) { return !a.ended; }),
              1)
        << "the head at most every few minutes";

    // Each anchor becomes a "topic JSON" line. Parse must read all of them, and Check must find
    // every one consistent with the database.
    QByteArray lines;
    for (const RecordWriter::Anchor& a : anchors)
        lines += "calidra/R1/record " +
                 ChainAnchors::Json(a.preparationId, p->name, a.sequence, a.hash) + '\n';
    const auto parsed = ChainAnchors::Parse(lines, nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), anchors.size());
    const auto db = SqliteConnection::Open(path(), SQLITE_OPEN_READONLY, nullptr);
    const auto mismatches = ChainAnchors::Check(*db, *parsed, nullptr);
    ASSERT_TRUE(mismatches);
    EXPECT_TRUE(mismatches->empty());
}

} // namespace
