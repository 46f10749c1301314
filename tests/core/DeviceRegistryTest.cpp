/*
 * Checks how TdmMain keeps its device registry: a bounded map from device name to address,
 * mirrored in Devices.json inside the configured exe folder. Every test builds a TdmMain over a
 * ConsoleConfig rooted in a fresh temporary folder. It then drives LoadDevices and AddDevice and
 * compares the map, the raw file bytes and the lines passed to the log callback. The fixture sets
 * the write spacing to zero, so each change is on disk when AddDevice returns; tests that set a
 * spacing wait for writePending to clear instead. Reloaded shows what a restart would see by
 * loading the same file into a second TdmMain.
 */
#include "core/ConsoleConfig.h"
#include "core/Failure.h"
#include "core/TdmMain.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Entries = QMap<QString, QString>;

// Prefix of every load-failure line the unreadable-file test expects; each case's reason text is
// appended to it.
const QString kLoadFailure =
    QStringLiteral("Impossibile leggere l'elenco dei dispositivi (Devices.json): ");

// Returns the marker "<missing>" when the file cannot be opened, so a missing file never compares
// equal to an empty or expected byte array.
QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Succeeds only if the file opens and every byte is written. Opening with WriteOnly truncates
// earlier content, so each call replaces the whole file.
bool WriteAll(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Spelled out byte by byte: Qt's encoder would not keep a lone surrogate.
QByteArray Utf16LeWithMark(const QString& text) {
    // Starts with FF FE, the little-endian byte order mark, then writes each UTF-16 code unit low
    // byte first: 'R' (0x0052) becomes 52 00, and 0xD800 becomes 00 D8.
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// Gives each test its own temporary root, a ConsoleConfig whose exe folder lies inside it, and a
// log that records what TdmMain reports.
class DeviceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An invalid temporary folder would send every file operation elsewhere, so the test stops
        // here.
        ASSERT_TRUE(m_root.isValid());
        m_config.exeDir = m_root.filePath(QStringLiteral("bin"));
        m_config.registryWriteSpacing =
            std::chrono::milliseconds(0); // every change written at once
        // The bin folder must exist before TdmMain writes Devices.json there; the failed-write
        // test relies on a path where it cannot be made.
        ASSERT_TRUE(QDir().mkpath(m_config.exeDir));
    }

    // Each logged line is appended to m_log so tests can count them. The lambda captures this, so
    // the fixture must outlive any TdmMain given it, which holds because each TdmMain is local to
    // a test.
    TdmMain::LogFn Log() {
        return [this](const QString& line) { m_log << line; };
    }
    // The path every test reads and writes directly; the first test checks that TdmMain reports
    // the same name.
    QString DevicesFile() const { return m_config.exeDir + QStringLiteral("/Devices.json"); }
    // What a fresh start-up reads back from the file.
    Entries Reloaded() const {
        // Built without a log callback, so a failure while reloading adds nothing to m_log and
        // cannot disturb the log assertions.
        TdmMain reader(m_config);
        reader.LoadDevices();
        // entries() is a QMap sorted by name, so comparisons through Reloaded check content only;
        // order is checked on the raw file bytes or with firstName.
        return reader.deviceMap().entries();
    }

    // Removed with its contents when the fixture is destroyed, so no test sees another test's
    // files.
    QTemporaryDir m_root;
    // Tests change exeDir or registryWriteSpacing here before building the TdmMain that should use
    // them.
    ConsoleConfig m_config;
    QStringList m_log;
};

} // namespace

TEST_F(DeviceRegistryTest, SameNameFromANewAddressReplacesItsAddress) {
    TdmMain dm(m_config, Log());
    EXPECT_EQ(dm.GetDevicesFileName(), DevicesFile());
    // No Devices.json exists yet, so there is nothing to load and the result is false.
    EXPECT_FALSE(dm.LoadDevices());

    dm.AddDevice(QStringLiteral("R1"), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(ReadAll(DevicesFile()), QByteArray(R"({"R1":"192.168.1.20"})"));

    // Same name, new address: the value is replaced in place, the file is rewritten with the
    // single entry, and nothing is logged.
    dm.AddDevice(QStringLiteral("R1"), QStringLiteral("192.168.1.21"));
    EXPECT_EQ(ReadAll(DevicesFile()), QByteArray(R"({"R1":"192.168.1.21"})"));
    EXPECT_EQ(dm.deviceMap().count(), 1);
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(DeviceRegistryTest, NamesDifferingInCaseAreTwoEntriesTheMostRecentFirst) {
    TdmMain dm(m_config, Log());
    dm.LoadDevices();
    dm.AddDevice(QStringLiteral("R1"), QStringLiteral("10.0.0.1"));
    // Names are compared case-sensitively, so r1 is a second entry; being added last, it becomes
    // the first name.
    dm.AddDevice(QStringLiteral("r1"), QStringLiteral("10.0.0.2"));

    EXPECT_EQ(dm.deviceMap().count(), 2);
    EXPECT_EQ(dm.deviceMap().firstName(), QStringLiteral("r1"));
    // The file lists entries most recent first and without blanks, so r1 precedes R1 even though
    // R1 sorts first.
    EXPECT_EQ(ReadAll(DevicesFile()), QByteArray(R"({"r1":"10.0.0.2","R1":"10.0.0.1"})"));
    EXPECT_EQ(Reloaded(), dm.deviceMap().entries());
}

TEST_F(DeviceRegistryTest, AwkwardNamesAreValidJsonAndReadBackUnchanged) {
    TdmMain dm(m_config, Log());
    dm.LoadDevices();
    // The empty QString counts as a name too: all five, the empty one included, must read back.
    const QString names[] = {QStringLiteral("say \"hi\""), QStringLiteral("back\\slash"),
                             QStringLiteral("a/b"), QStringLiteral("Réattore ß 漢"), QString()};
    for (const QString& name : names)
        dm.AddDevice(name, QStringLiteral("10.0.0.9"));

    const QByteArray text = ReadAll(DevicesFile());
    QJsonParseError error{};
    EXPECT_TRUE(QJsonDocument::fromJson(text, &error).isObject())
        << qPrintable(error.errorString());
    // Quotes and backslashes are escaped as JSON requires, while the slash is written as it is.
    EXPECT_TRUE(text.contains(R"("say \"hi\"")"));
    EXPECT_TRUE(text.contains(R"("back\\slash")"));
    EXPECT_TRUE(text.contains(R"("a/b")"));
    EXPECT_TRUE(text.contains(QStringLiteral("Réattore ß 漢").toUtf8())); // not \u-escaped
    // Neither a UTF-8 byte order mark at the start nor a newline at the end is written.
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(text.endsWith('\n'));

    EXPECT_EQ(Reloaded(), dm.deviceMap().entries());
    EXPECT_EQ(Reloaded().size(), qsizetype(std::size(names)));
}

TEST_F(DeviceRegistryTest, AfterAddDeviceTheFileHoldsEveryEntry) {
    // Two entries are on disk before start-up; after one more name, the rewrite must still hold
    // them and not only the new one.
    ASSERT_TRUE(WriteAll(DevicesFile(), R"({"A":"10.0.0.1","B":"10.0.0.2"})"));
    TdmMain dm(m_config, Log());
    ASSERT_TRUE(dm.LoadDevices());

    dm.AddDevice(QStringLiteral("C"), QStringLiteral("10.0.0.3"));

    EXPECT_EQ(Reloaded(), (Entries{{QStringLiteral("A"), QStringLiteral("10.0.0.1")},
                                   {QStringLiteral("B"), QStringLiteral("10.0.0.2")},
                                   {QStringLiteral("C"), QStringLiteral("10.0.0.3")}}));
}

TEST_F(DeviceRegistryTest, ByteOrderMarksLoadTheSameEntries) {
    const QString text = QStringLiteral(R"({ "R1" : "10.0.0.1", "Réattore 漢" : "10.0.0.2" })");
    QStringEncoder utf16le(QStringEncoder::Utf16LE);
    QStringEncoder utf16be(QStringEncoder::Utf16BE);
    // The same text in four encodings, each labelled for the failure message. QStringEncoder adds
    // no byte order mark unless asked, so each mark is prepended by hand.
    const std::pair<const char*, QByteArray> variants[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 BOM", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE BOM", "\xFF\xFE" + QByteArray(utf16le.encode(text))},
        {"UTF-16 BE BOM", "\xFE\xFF" + QByteArray(utf16be.encode(text))},
    };
    const Entries expected{{QStringLiteral("R1"), QStringLiteral("10.0.0.1")},
                           {QStringLiteral("Réattore 漢"), QStringLiteral("10.0.0.2")}};
    // Each variant overwrites the file and loads into a new TdmMain, so nothing carries over
    // between encodings.
    for (const auto& [what, bytes] : variants) {
        ASSERT_TRUE(WriteAll(DevicesFile(), bytes));
        TdmMain dm(m_config, Log());
        EXPECT_TRUE(dm.LoadDevices()) << what;
        EXPECT_EQ(dm.deviceMap().entries(), expected) << what;
    }
    EXPECT_TRUE(m_log.isEmpty()) << qPrintable(m_log.join(QLatin1Char('\n')));
}

TEST_F(DeviceRegistryTest, MissingFileLeavesTheMapAloneAndEmptyObjectLoadsNothing) {
    TdmMain dm(m_config, Log());
    // Across these tests LoadDevices returns false exactly when the map ends up empty; here there
    // is no file and nothing in the map.
    EXPECT_FALSE(dm.LoadDevices());
    // Inserting through deviceMap() changes memory only; no file is written here.
    dm.deviceMap().insert(QStringLiteral("R1"), QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(dm.LoadDevices()); // no file: the map is not touched

    ASSERT_TRUE(WriteAll(DevicesFile(), "{}"));
    // An empty object is a readable file, not a failure: the map is cleared, R1 included, but
    // nothing is logged and no .bad copy is made.
    EXPECT_FALSE(dm.LoadDevices());
    EXPECT_TRUE(dm.deviceMap().isEmpty());
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DevicesFile() + QStringLiteral(".bad")));
}

TEST_F(DeviceRegistryTest, NonStringValuesAreKeptAsTheirJsonText) {
    ASSERT_TRUE(WriteAll(DevicesFile(),
                         R"({"R1":12,"R2":true,"R3":null,"R4":{"R4":[1,"y"]},"R5":"1.2.3.4"})"));
    TdmMain dm(m_config, Log());
    EXPECT_TRUE(dm.LoadDevices());
    // Numbers, true and null become their literal text, the nested object its compact JSON text
    // without blanks, and a string its content without quotes.
    EXPECT_EQ(dm.deviceMap().entries(),
              (Entries{{QStringLiteral("R1"), QStringLiteral("12")},
                       {QStringLiteral("R2"), QStringLiteral("true")},
                       {QStringLiteral("R3"), QStringLiteral("null")},
                       {QStringLiteral("R4"), QStringLiteral(R"({"R4":[1,"y"]})")},
                       {QStringLiteral("R5"), QStringLiteral("1.2.3.4")}}));
    EXPECT_TRUE(m_log.isEmpty()); // a nested member named like a device is no repeat
}

TEST_F(DeviceRegistryTest, UnreadableFileLeavesTheMapEmptyLogsOnceAndKeepsACopy) {
    // One unreadable file per row; each must empty the map, log exactly one line and leave a copy
    // of what it read.
    struct Case {
        const char* what;
        QByteArray bytes; // written as the file, unless it is a folder
        // When true, a folder is created at the file's path, so opening it for reading fails.
        bool folder;
        QString reason; // the log line's end, or its start when it ends in ": "
    };
    const Case cases[] = {
        {"empty", QByteArray(), false, QStringLiteral("file vuoto")},
        {"BOM and blanks only", "\xEF\xBB\xBF \r\n", false, QStringLiteral("file vuoto")},
        {"not JSON", "not json", false, QStringLiteral("JSON non valido: ")},
        {"truncated", R"({"R1":"10.0)", false, QStringLiteral("JSON non valido: ")},
        {"array", "[1,2]", false, QStringLiteral("il contenuto non è un oggetto JSON")},
        {"repeated name", R"({"R1":"a", "R2":"b" ,"R1" :"c"})", false,
         QStringLiteral("nome ripetuto: R1")},
        {"repeated through an escape", R"({"AB":"1","\u0041B":"2"})", false,
         QStringLiteral("nome ripetuto: AB")},
        {"invalid UTF-8", "{\"R\xFF\":\"1\"}", false,
         QStringLiteral("testo non valido per la sua codifica")},
        {"lone UTF-16 surrogate",
         Utf16LeWithMark(QStringLiteral(R"({"R)") + QChar(0xD800) + QStringLiteral(R"(":"1"})")),
         false, QStringLiteral("testo non valido per la sua codifica")},
        {"a folder", QByteArray(), true, QStringLiteral("file non leggibile: ")},
    };
    // Path of the copy kept when a load fails. Each case first fills it with older copy so the
    // test can tell whether the load replaced it.
    const QString badCopy = DevicesFile() + QStringLiteral(".bad");
    for (const Case& c : cases) {
        // Clears whichever the previous case left, a file or a folder.
        QFile::remove(DevicesFile());
        QDir(DevicesFile()).removeRecursively();
        m_log.clear();
        ASSERT_TRUE(c.folder ? QDir().mkpath(DevicesFile()) : WriteAll(DevicesFile(), c.bytes));
        ASSERT_TRUE(WriteAll(badCopy, "older copy"));
        TdmMain dm(m_config, Log());
        // An entry already in memory shows that a failed load empties the map instead of keeping
        // what was there.
        dm.deviceMap().insert(QStringLiteral("R9"), QStringLiteral("10.0.0.9"));

        EXPECT_FALSE(dm.LoadDevices()) << c.what;
        EXPECT_TRUE(dm.deviceMap().isEmpty()) << c.what;
        // ASSERT, so first() below is never read from an empty list.
        ASSERT_EQ(m_log.size(), 1) << c.what;
        // Reasons ending in a colon and blank are followed by detail from the parser or the file
        // system, whose text is not fixed. Only the prefix, and that something follows it, are
        // checked.
        if (c.reason.endsWith(QStringLiteral(": ")))
            EXPECT_TRUE(m_log.first().startsWith(kLoadFailure + c.reason) &&
                        m_log.first().size() > kLoadFailure.size() + c.reason.size())
                << qPrintable(m_log.first());
        else
            EXPECT_EQ(m_log.first(), kLoadFailure + c.reason) << qPrintable(m_log.first());
        // Nothing can be read from a folder: the older copy stays.
        EXPECT_EQ(ReadAll(badCopy), c.folder ? QByteArray("older copy") : c.bytes) << c.what;
    }
}

TEST_F(DeviceRegistryTest, FailedWriteThrowsAndTheMapKeepsTheEntry) {
    const QString blocker = m_root.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(WriteAll(blocker, "a file, so no folder can exist below it"));
    m_config.exeDir = blocker + QStringLiteral("/bin");
    TdmMain dm(m_config, Log());
    // Nothing to load, since the folder does not exist.
    dm.LoadDevices();

    // AddDevice must throw Failure; ADD_FAILURE marks the test failed if it returns instead.
    try {
        dm.AddDevice(QStringLiteral("R1"), QStringLiteral("10.0.0.1"));
        ADD_FAILURE() << "AddDevice did not throw";
    } catch (const Failure& failure) {
        // The message starts with the path in native separators and a colon, then a reason that
        // must not be empty.
        const QString start = QStringLiteral("Impossibile scrivere ") +
                              QDir::toNativeSeparators(dm.GetDevicesFileName()) +
                              QStringLiteral(": ");
        EXPECT_TRUE(failure.message().startsWith(start)) << qPrintable(failure.message());
        EXPECT_GT(failure.message().size(), start.size()) << "the reason is missing";
    }
    // The failed write does not undo the change in memory.
    EXPECT_EQ(dm.deviceMap().entries(),
              (Entries{{QStringLiteral("R1"), QStringLiteral("10.0.0.1")}}));
}

TEST_F(DeviceRegistryTest, CountIsConsistentFromAnotherThread) {
    // Built without a log callback, as nothing here is logged.
    TdmMain dm(m_config);
    // Exactly the bound, so no insert pushes an entry out and the count only grows.
    constexpr int kDevices = DeviceMap::kMaxEntries;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<int> seen; // the reader's alone until it is joined
    std::thread reader([&] {
        // Samples the count until told to stop; reads tells the main thread that sampling has
        // begun.
        while (!stop) {
            seen.push_back(dm.deviceMap().count());
            ++reads;
        }
    });
    // Each insert adds a distinct name and raises the count by one, so the reader may see any
    // value from 0 to kDevices but never a lower one after a higher one.
    for (int i = 0; i < kDevices; ++i)
        dm.deviceMap().insert(QString::number(i), QStringLiteral("10.0.0.1"));
    QDeadlineTimer deadline(5s);
    while (reads == 0 && !deadline.hasExpired()) // the reader has started at least
        std::this_thread::yield();
    stop = true;
    reader.join();

    // A sorted sequence means no sample saw the count go down.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int value : seen)
        EXPECT_TRUE(value >= 0 && value <= kDevices) << value;
    EXPECT_EQ(dm.deviceMap().count(), kDevices);
    // clear() empties the map after the reader has been joined.
    dm.deviceMap().clear();
    EXPECT_TRUE(dm.deviceMap().isEmpty());
}

TEST_F(DeviceRegistryTest, ARepeatedNameIsNotWrittenAgain) {
    TdmMain dm(m_config, Log());
    dm.LoadDevices();
    dm.AddDevice(QStringLiteral("R1"), QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(QFile::remove(DevicesFile())); // a rewrite would bring it back
    // Same name and same address a hundred times leave the map unchanged, so nothing is written
    // and the removed file stays absent.
    for (int i = 0; i < 100; ++i)
        dm.AddDevice(QStringLiteral("R1"), QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(QFileInfo::exists(DevicesFile())) << "the same map was written again";
    // A new address changes the map, so it is written again, holding only what the map holds.
    dm.AddDevice(QStringLiteral("R1"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(ReadAll(DevicesFile()), QByteArray(R"({"R1":"10.0.0.2"})"));
}

TEST_F(DeviceRegistryTest, ANameStormIsWrittenAtMostOncePerSpacingAndNothingIsLost) {
    // With 40 ms spacing the first change is written at once; later ones within the spacing are
    // held and written together.
    m_config.registryWriteSpacing = std::chrono::milliseconds(40);
    // Held by pointer so the test can destroy it midway and see the write done at destruction.
    auto dm = std::make_unique<TdmMain>(m_config, Log());
    dm->LoadDevices();
    QElapsedTimer clock;
    clock.start();
    // 2000 names against a bound of 64 push out 1936, yet the log must have one line.
    for (int i = 0; i < 2000; ++i)
        dm->AddDevice(QStringLiteral("N%1").arg(i), QStringLiteral("10.0.0.1"));
    // Under 2 s for 2000 names means an average below 1 ms each.
    EXPECT_LT(clock.elapsed(), 2000) << "every name rewrote the file";
    // Only N0 was on disk when the loop ended; everything after it waits for the spacing.
    EXPECT_EQ(ReadAll(DevicesFile()), QByteArray(R"({"N0":"10.0.0.1"})")) << "first at once";
    EXPECT_TRUE(dm->writePending());
    // Waits for the held write; afterwards the file matches the map.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !dm->writePending(); }));
    EXPECT_EQ(Reloaded(), dm->deviceMap().entries());
    EXPECT_EQ(Reloaded().size(), DeviceMap::kMaxEntries);
    // The most recent name comes first.
    EXPECT_EQ(dm->deviceMap().firstName(), QStringLiteral("N1999"));
    ASSERT_EQ(m_log.size(), 1) << "the full registry is said once";
    m_log.clear();

    // A write still due when the console closes is done then.
    dm->AddDevice(QStringLiteral("Mid"), QStringLiteral("10.0.0.8"));
    // Two names in a row, so that at least the second is held back even if the first is written at
    // once because the spacing has passed.
    dm->AddDevice(QStringLiteral("Last"), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(dm->writePending());
    dm.reset();
    // Last is on disk although no spacing elapsed before the TdmMain was destroyed.
    EXPECT_EQ(Reloaded().value(QStringLiteral("Last")), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(DeviceRegistryTest, AByteOrderMarkInANameReadsBackTheSameAfterARewrite) {
    ASSERT_TRUE(WriteAll(DevicesFile(), R"({"\ufeffR1":"10.0.0.1"})"));
    TdmMain dm(m_config, Log());
    ASSERT_TRUE(dm.LoadDevices());
    // The mark is dropped on load, leaving the name R1.
    EXPECT_EQ(dm.deviceMap().firstName(), QStringLiteral("R1"));
    // A mark at the end of a name passed to AddDevice is dropped too, so memory and file agree on
    // R2.
    dm.AddDevice(QStringLiteral("R2\ufeff"), QStringLiteral("10.0.0.2"));
    const Entries expected{{QStringLiteral("R1"), QStringLiteral("10.0.0.1")},
                           {QStringLiteral("R2"), QStringLiteral("10.0.0.2")}};
    EXPECT_EQ(Reloaded(), expected);
    EXPECT_EQ(Reloaded(), dm.deviceMap().entries()) << "what is written reads back the same";
    EXPECT_TRUE(m_log.isEmpty());
}

// Any host may announce a name: only printable names of at most 64 characters are registered.
// A refused one changes nothing and logs nothing.
TEST_F(DeviceRegistryTest, OnlyShortPrintableNamesAreRegistered) {
    // taken is the expected result of IsAcceptableName, of AddDevice and of contains alike.
    struct Case {
        const char* what;
        QString name;
        bool taken;
    };
    // One character outside the BMP takes two UTF-16 code units. 64 of them are 128 QChars yet
    // still accepted, so the bound counts characters, not code units.
    const QString emoji = QString::fromUcs4(U"\U0001F9EA");
    const Case cases[] = {
        {"letters, spaces, quotes", QStringLiteral("Réattore \"2\" ß 漢"), true},
        {"64 characters", QString(64, QLatin1Char('x')), true},
        {"64 characters beyond the BMP", emoji.repeated(64), true},
        {"65 characters", QString(65, QLatin1Char('x')), false},
        {"8 KB", QString(8191, QLatin1Char('x')), false},
        {"CR LF", QStringLiteral("R1\r\nR2"), false},
        {"tab", QStringLiteral("tab\tname"), false},
        {"NUL", QStringLiteral("R") + QChar(0) + QStringLiteral("1"), false},
        {"escape sequence", QStringLiteral("R\x1b[2J"), false},
        {"DEL", QStringLiteral("R\x7f"), false},
        {"C1 control", QStringLiteral("R") + QChar(0x85), false},
        {"line separator", QStringLiteral("R") + QChar(0x2028), false},
        {"format character", QStringLiteral("R") + QChar(0x200B), false},
        {"private use", QStringLiteral("R") + QChar(0xE000), false},
        {"lone surrogate", QStringLiteral("R") + QChar(0xD800), false},
    };
    TdmMain dm(m_config, Log());
    dm.LoadDevices();
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceMap::IsAcceptableName(c.name), c.taken) << c.what;
        // AddDevice returns whether the name was registered; a refused name is not inserted.
        EXPECT_EQ(dm.AddDevice(c.name, QStringLiteral("10.0.0.9")), c.taken) << c.what;
        EXPECT_EQ(dm.deviceMap().contains(c.name), c.taken) << c.what;
    }
    // Three rows are accepted, so three entries reach the file.
    EXPECT_EQ(Reloaded().size(), 3);
    EXPECT_TRUE(m_log.isEmpty()) << qPrintable(m_log.join(QLatin1Char('\n')));
}

// At most 64 entries: a new name pushes out the least recently named one, never the device the
// console works with; said once in the operator log however many go.
TEST_F(DeviceRegistryTest, AFullRegistryLetsTheLeastRecentlyNamedGoButNeverTheCurrentDevice) {
    TdmMain dm(m_config, Log());
    dm.LoadDevices();
    // The third argument true makes Reattore the current device, as current() confirms below.
    dm.AddDevice(QStringLiteral("Reattore"), QStringLiteral("10.0.0.1"), true);
    dm.AddDevice(QStringLiteral("Vecchio"), QStringLiteral("10.0.0.2"));
    // 62 more names fill the registry to exactly 64, with nothing pushed out and nothing logged.
    for (int i = 0; i < DeviceMap::kMaxEntries - 2; ++i)
        dm.AddDevice(QStringLiteral("S%1").arg(i), QStringLiteral("10.0.0.66"));
    ASSERT_EQ(dm.deviceMap().count(), DeviceMap::kMaxEntries);
    EXPECT_TRUE(m_log.isEmpty());

    // "Vecchio" names itself again and so is no longer the least recent: "S0" goes.
    dm.AddDevice(QStringLiteral("Vecchio"), QStringLiteral("10.0.0.2"));
    // Nuovo is the 65th name: S0, now the least recent, goes and the log says so once.
    dm.AddDevice(QStringLiteral("Nuovo"), QStringLiteral("10.0.0.66"));
    EXPECT_FALSE(dm.deviceMap().contains(QStringLiteral("S0")));
    EXPECT_EQ(m_log, QStringList{QStringLiteral(
                         "Elenco dei dispositivi pieno (64 nomi): tolto il meno recente, S0")});

    // A flood of names: the current device stays first, the count at the bound, the log quiet.
    for (int i = 0; i < 1000; ++i)
        dm.AddDevice(QStringLiteral("F%1").arg(i), QStringLiteral("10.0.0.66"));
    // Each flood name pushes one entry out. S1 to S61 go first, then Vecchio, then Nuovo, so after
    // 63 of them every earlier name but Reattore has gone.
    EXPECT_EQ(dm.deviceMap().count(), DeviceMap::kMaxEntries);
    EXPECT_EQ(dm.deviceMap().firstName(), QStringLiteral("Reattore"));
    EXPECT_EQ(dm.deviceMap().current(), QStringLiteral("Reattore"));
    EXPECT_FALSE(dm.deviceMap().contains(QStringLiteral("Vecchio")));
    EXPECT_TRUE(dm.deviceMap().contains(QStringLiteral("F999")));
    // One push-out for Nuovo plus one per flood name makes 1001 in all, while the log keeps its
    // single line.
    EXPECT_EQ(dm.pushedOutNames(), 1u + 1000u);
    EXPECT_EQ(m_log.size(), 1);
}

// The file keeps the registry's order: after a restart the first name is the device the console
// last worked with, not whichever name sorts first, and the least recent names still go first.
TEST_F(DeviceRegistryTest, TheOrderSurvivesARestart) {
    {
        // Inner scope: this TdmMain is destroyed before the file is read below.
        TdmMain dm(m_config, Log());
        dm.LoadDevices();
        dm.AddDevice(QStringLiteral("Zeta"), QStringLiteral("10.0.0.1"), true);
        dm.AddDevice(QStringLiteral("B"), QStringLiteral("10.0.0.66"));
        dm.AddDevice(QStringLiteral("A"), QStringLiteral("10.0.0.66"));
    }
    // The current device comes first, then the others most recent first, so A, added last,
    // precedes B.
    EXPECT_EQ(ReadAll(DevicesFile()),
              QByteArray(R"({"Zeta":"10.0.0.1","A":"10.0.0.66","B":"10.0.0.66"})"));
    TdmMain dm(m_config, Log());
    ASSERT_TRUE(dm.LoadDevices());
    // After the restart Zeta is both first and current, though A sorts before it.
    EXPECT_EQ(dm.deviceMap().firstName(), QStringLiteral("Zeta"));
    EXPECT_EQ(dm.deviceMap().current(), QStringLiteral("Zeta"));
    // 3 loaded entries plus 62 new names make 65, one over the bound, so exactly one goes: B, the
    // least recent.
    for (int i = 0; i < DeviceMap::kMaxEntries - 2; ++i)
        dm.AddDevice(QStringLiteral("N%1").arg(i), QStringLiteral("10.0.0.66"));
    EXPECT_FALSE(dm.deviceMap().contains(QStringLiteral("B")));
    EXPECT_TRUE(dm.deviceMap().contains(QStringLiteral("A")));
    EXPECT_TRUE(dm.deviceMap().contains(QStringLiteral("Zeta")));
}

// A device that answers before start-up has read the file: nothing is written until then, and
// then the file holds its devices and the new one. So does a console closed before start-up.
TEST_F(DeviceRegistryTest, NamesHeardBeforeTheFileWasReadJoinWhatItHolds) {
    const QByteArray three = R"({"R1":"10.0.0.1","R2":"10.0.0.2","R3":"10.0.0.3"})";
    ASSERT_TRUE(WriteAll(DevicesFile(), three));
    {
        TdmMain dm(m_config, Log());
        // Before LoadDevices, AddDevice still accepts the name and makes it current.
        EXPECT_TRUE(dm.AddDevice(QStringLiteral("R9"), QStringLiteral("10.0.0.9"), true));
        dm.AddDevice(QStringLiteral("R2"), QStringLiteral("10.0.0.22"));
        // Nothing is written before the file has been read, so the three devices on disk are still
        // there unchanged.
        EXPECT_EQ(ReadAll(DevicesFile()), three) << "written before it was read";

        ASSERT_TRUE(dm.LoadDevices());
        EXPECT_EQ(dm.deviceMap().firstName(), QStringLiteral("R9"));
        EXPECT_EQ(Reloaded(), (Entries{{QStringLiteral("R1"), QStringLiteral("10.0.0.1")},
                                       {QStringLiteral("R2"), QStringLiteral("10.0.0.22")},
                                       {QStringLiteral("R3"), QStringLiteral("10.0.0.3")},
                                       {QStringLiteral("R9"), QStringLiteral("10.0.0.9")}}));
    }
    // Restores the three entries for the second scenario.
    ASSERT_TRUE(WriteAll(DevicesFile(), three));
    {
        TdmMain dm(m_config, Log());
        // No LoadDevices at all, yet after destruction the file holds 3 + 1 = 4 entries.
        dm.AddDevice(QStringLiteral("R9"), QStringLiteral("10.0.0.9"));
    } // closed before start-up
    EXPECT_EQ(Reloaded().size(), 4);
    EXPECT_TRUE(m_log.isEmpty()) << qPrintable(m_log.join(QLatin1Char('\n')));
}

// A file an older console filled with a flood loads within the bound: what the registry would
// refuse and what lies past 64 entries is left out, said once, and the file is made small again.
TEST_F(DeviceRegistryTest, AFloodedFileLoadsWithinTheBound) {
    // R1 first, then 2500 names of 8192 characters each (a 5-digit number plus 8187 x), far past
    // the 64-character limit; the file grows past 20 MB.
    QByteArray flooded("{\"R1\":\"10.0.0.1\"");
    for (int i = 0; i < 2500; ++i)
        flooded += ",\"" + QByteArray::number(i).rightJustified(5, '0') + QByteArray(8187, 'x') +
                   "\":\"10.0.0.66\"";
    // Once unescaped, this name holds a control character, so it is refused.
    flooded += ",\"bell\\u0007\":\"10.0.0.66\"}";
    // S0 to S99 go in just before the closing brace, after every other name.
    for (int i = 0; i < 100; ++i)
        flooded.insert(flooded.size() - 1, ",\"S" + QByteArray::number(i) + "\":\"10.0.0.66\"");
    ASSERT_TRUE(WriteAll(DevicesFile(), flooded));

    TdmMain dm(m_config, Log());
    ASSERT_TRUE(dm.LoadDevices());
    // R1 and S0 to S62 fill the 64 entries.
    EXPECT_EQ(dm.deviceMap().count(), DeviceMap::kMaxEntries);
    EXPECT_EQ(dm.deviceMap().firstName(), QStringLiteral("R1"));
    EXPECT_TRUE(dm.deviceMap().contains(QStringLiteral("S62")));
    EXPECT_FALSE(dm.deviceMap().contains(QStringLiteral("S63")));
    // The 2500 over-long names, the one with a control character and S63 to S99 (37 past the
    // bound) make 2538 in all, logged in one line.
    EXPECT_EQ(m_log, QStringList{QStringLiteral("Elenco dei dispositivi (Devices.json): 2538 nomi "
                                                "ignorati, non validi o oltre i 64")});
    // The load leads to a rewrite with the trimmed map; this waits until it is done.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !dm.writePending(); }));
    // 64 short entries fit in under 2000 bytes.
    EXPECT_LT(QFileInfo(DevicesFile()).size(), 2000);
    EXPECT_EQ(Reloaded(), dm.deviceMap().entries());
}
