// The CSV files read back as they were written (RFC 4180), whatever the preparation is called.
#include "record/CsvExport.h"

#include "tests/record/RecordTestSupport.h"

#include <QFile>

namespace {

// A small RFC 4180 reader: fields, quotes doubled inside quoted fields, CR LF between records.
QList<QStringList> ReadCsv(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text.at(i + 1) == QLatin1Char('\n')) {
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

QString Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(RecordFixture, CsvRoundTripKeepsQuotesCommasAndLineBreaks) {
    const QString name = QStringLiteral("Lotto \"A\", prova\r\nseconda riga è");
    startRecorder();
    onPreparationNamed(name);
    const QDateTime first = m_now;
    onStatus(Status(true, 1, 25.5f));
    advance(250);
    StatusSample nan = Status(true, 1, 0);
    nan.temperatureRead = false;
    onStatus(nan);
    onCommand(QStringLiteral("SPT1=50,5"), CommandOrigin::Operator);
    recorder->drain();

    RecordReader reader(path());
    const auto found = reader.find(name);
    ASSERT_TRUE(found);
    const QString samplesPath = dir.filePath(QStringLiteral("campioni.csv"));
    const QString eventsPath = dir.filePath(QStringLiteral("eventi.csv"));
    QString error;
    ASSERT_TRUE(CsvExport::WriteSamples(samplesPath, *found, reader.samples(found->id), &error));
    ASSERT_TRUE(CsvExport::WriteEvents(eventsPath, *found, reader.events(found->id), &error));

    const auto samples = ReadCsv(Read(samplesPath));
    ASSERT_EQ(samples.size(), 3);
    EXPECT_EQ(samples[0].front(), QStringLiteral("ora"));
    EXPECT_EQ(samples[1].size(), samples[0].size());
    EXPECT_TRUE(samples[1][0].startsWith(QStringLiteral("2024-05-02T14:30:00.000")));
    EXPECT_EQ(samples[1][0], CsvExport::Time(first.toMSecsSinceEpoch(), first.offsetFromUtc()));
    EXPECT_EQ(samples[1][1], name);
    EXPECT_EQ(samples[1][5], QStringLiteral("25.5")) << "a point, never a comma";
    EXPECT_EQ(samples[2][5], QString()) << "a nan reading is empty";
    EXPECT_EQ(samples[1].back(), StatusText('R', 1, 25.5));

    const auto events = ReadCsv(Read(eventsPath));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[1][1], name);
    EXPECT_EQ(events[1][2], EventKind::Start);
    EXPECT_EQ(events[2][4], QStringLiteral("SPT1=50,5"));
    EXPECT_EQ(events[2][5], QStringLiteral("operator"));
}

TEST(CsvExportTime, IsoWithTheRecordedOffset) {
    EXPECT_EQ(CsvExport::Time(1714653127250, 7200),
              QStringLiteral("2024-05-02T14:32:07.250+02:00"));
    EXPECT_EQ(CsvExport::Time(1714653127250, -18000),
              QStringLiteral("2024-05-02T07:32:07.250-05:00"));
}

TEST(CsvExportTime, AFolderThatDoesNotExistIsAFailure) {
    QString error;
    EXPECT_FALSE(
        CsvExport::WriteEvents(QStringLiteral("/nonexistent/folder/x.csv"), {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
