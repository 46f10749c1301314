// The CSV files read back as they were written (RFC 4180), whatever the preparation is called.
#include "record/CsvExport.h"

#include "tests/record/RecordTestSupport.h"

#include <QFile>

namespace {

// A small RFC 4180 reader: fields, quotes doubled inside quoted fields, CR LF between records.
QList<QStringList> ReadCsv(const QString& text) {
    // ReadCsv walks the text one character at a time, building the current field and record.
    // `quoted` says whether the walk is inside a quoted section, where commas and CR LF are field
    // text rather than separators.
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and skips its partner, so `"a""b"`
            // reads as a"b. A single quote closes the section.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            // A quote outside quotes opens a section even in mid-field, and the quote itself is
            // never added to the field.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text.at(i + 1) == QLatin1Char('\n')) {
            // Only CR followed by LF ends a record; the `++i` skips the LF. A lone CR or LF
            // outside quotes stays in the field. Text after the last CR LF is never added to
            // `records`, so every row the tests count must end with CR LF.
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
    // An unopenable file gives an empty string, so ReadCsv returns no records and the size
    // assertions fail instead of indexing out of range. Decoding as UTF-8 keeps the è in the name.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST_F(RecordFixture, CsvRoundTripKeepsQuotesCommasAndLineBreaks) {
    // The name needs every kind of care RFC 4180 asks for: an embedded quote, a comma, a CR LF
    // inside the field, and a non-ASCII letter.
    const QString name = QStringLiteral("Lotto \"A\", prova\r\nseconda riga è");
    startRecorder();
    onPreparationNamed(name);
    // Read before `advance`, this is the time of the first sample, which the first data row's time
    // cell must match.
    const QDateTime first = m_now;
    onStatus(Status(true, 1, 25.5f));
    advance(250);
    // A second sample whose reading failed, 250 ms later; its temperature cell must come out
    // empty.
    StatusSample nan = Status(true, 1, 0);
    nan.temperatureRead = false;
    onStatus(nan);
    // The command holds a comma, so its cell in the events file only survives if it is quoted.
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
    // There are three rows: the header and the two samples.
    ASSERT_EQ(samples.size(), 3);
    EXPECT_EQ(samples[0].front(), QStringLiteral("ora"));
    EXPECT_EQ(samples[1].size(), samples[0].size());
    // The fixture clock starts at 2024-05-02 14:30:00 local time, written with milliseconds and
    // then the local offset.
    EXPECT_TRUE(samples[1][0].startsWith(QStringLiteral("2024-05-02T14:30:00.000")));
    EXPECT_EQ(samples[1][0], CsvExport::Time(first.toMSecsSinceEpoch(), first.offsetFromUtc()));
    EXPECT_EQ(samples[1][1], name);
    EXPECT_EQ(samples[1][5], QStringLiteral("25.5")) << "a point, never a comma";
    EXPECT_EQ(samples[2][5], QString()) << "a nan reading is empty";
    // The last column holds the device text as received, here "#R 1 025.5 060.0 00600 H1 0000".
    EXPECT_EQ(samples[1].back(), StatusText('R', 1, 25.5));

    const auto events = ReadCsv(Read(eventsPath));
    // There are three rows: the header, the start event and the command event.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[1][1], name);
    EXPECT_EQ(events[1][2], EventKind::Start);
    EXPECT_EQ(events[2][4], QStringLiteral("SPT1=50,5"));
    // CommandOrigin::Operator is written as the word "operator".
    EXPECT_EQ(events[2][5], QStringLiteral("operator"));
}

TEST(CsvExportTime, IsoWithTheRecordedOffset) {
    // 1714653127250 ms is 12:32:07.250 UTC. Adding 7200 s gives 14:32 +02:00, and taking away
    // 18000 s gives 07:32 -05:00, so the offset moves the clock time as well as the suffix.
    EXPECT_EQ(CsvExport::Time(1714653127250, 7200),
              QStringLiteral("2024-05-02T14:32:07.250+02:00"));
    EXPECT_EQ(CsvExport::Time(1714653127250, -18000),
              QStringLiteral("2024-05-02T07:32:07.250-05:00"));
}

// A text cell a spreadsheet would run as a formula starts with a ' (then quoted as RFC 4180
// asks when it must be); other texts are left as they are, and a NUL is never written.
TEST(CsvExportText, FormulasAreNeutralisedAndNulIsReplaced) {
    // Inputs that start with =, +, @, -, tab or CR get the apostrophe. Those that also hold a
    // quote or CR are then quoted, with inner quotes doubled. "Lotto = 7, prova" is quoted only
    // for its comma, because its = is not first. The status text starting with # stays as it is.
    // NUL becomes U+FFFD, and an empty text gives an empty cell.
    const struct {
        QString text;
        QString cell;
    } cases[] = {
        {QStringLiteral("=HYPERLINK(\"http://x\";\"y\")"),
         QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"")},
        {QStringLiteral("+cmd|' /C calc'!A0"), QStringLiteral("'+cmd|' /C calc'!A0")},
        {QStringLiteral("@SUM(A1:A9)"), QStringLiteral("'@SUM(A1:A9)")},
        {QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
        {QStringLiteral("\t=1"), QStringLiteral("'\t=1")},
        {QStringLiteral("\r=1"), QStringLiteral("\"'\r=1\"")},
        {QStringLiteral("Lotto = 7, prova"), QStringLiteral("\"Lotto = 7, prova\"")},
        {QStringLiteral("#R 1 025.0 060.0 00600 H1 0000"),
         QStringLiteral("#R 1 025.0 060.0 00600 H1 0000")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
         QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b")},
        {QString(), QString()},
    };
    // Each failing case is reported with its input text.
    for (const auto& c : cases)
        EXPECT_EQ(CsvExport::Text(c.text), c.cell) << c.text.toStdString();
}

TEST_F(RecordFixture, NamesFromAnywhereAreWrittenAsTextAndNumbersStayNumbers) {
    // The name is a formula with a trailing NUL; `find` must still locate the preparation by this
    // exact name.
    const QString name = QStringLiteral("=HYPERLINK(\"http://x\")") + QChar(0);
    startRecorder();
    onPreparationNamed(name);
    // -5.5 starts with '-' like the "-2+3" text case, but numeric cells are written bare.
    onStatus(Status(true, 1, -5.5f));
    onCommand(QStringLiteral("@SUM(1)"), CommandOrigin::Companion);
    recorder->drain();
    RecordReader reader(path());
    const auto found = reader.find(name);
    ASSERT_TRUE(found);
    const QString samplesPath = dir.filePath(QStringLiteral("campioni.csv"));
    const QString eventsPath = dir.filePath(QStringLiteral("eventi.csv"));
    ASSERT_TRUE(CsvExport::WriteSamples(samplesPath, *found, reader.samples(found->id), nullptr));
    ASSERT_TRUE(CsvExport::WriteEvents(eventsPath, *found, reader.events(found->id), nullptr));
    // The raw bytes are checked, because ReadCsv would carry a NUL through as an ordinary field
    // character.
    for (const QString& file : {samplesPath, eventsPath}) {
        QFile bytes(file);
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        EXPECT_FALSE(bytes.readAll().contains('\0')) << file.toStdString();
    }
    const auto samples = ReadCsv(Read(samplesPath));
    ASSERT_EQ(samples.size(), 2);
    EXPECT_TRUE(samples[1][1].startsWith(QStringLiteral("'=HYPERLINK")))
        << samples[1][1].toStdString();
    EXPECT_EQ(samples[1][5], QStringLiteral("-5.5")) << "a number, not a formula";
    const auto events = ReadCsv(Read(eventsPath));
    // There are at least three rows: the header, the start event and the command; the command is
    // row 2, with its text in column 4.
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events[2][4], QStringLiteral("'@SUM(1)"));
}

TEST(CsvExportTime, AFolderThatDoesNotExistIsAFailure) {
    QString error;
    EXPECT_FALSE(
        CsvExport::WriteEvents(QStringLiteral("/nonexistent/folder/x.csv"), {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
