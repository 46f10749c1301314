// The history at a year's scale: a record of 365 preparations of 2 hours at 4 messages a second
// (10.5 million samples) and one of 12 hours, 1.14 GB with their events and chain, written
// straight into the file (rows, summaries and chain as the console's writer leaves them, a link a
// second, in large transactions), then `calidra-history list`, the window shown with its list, the
// 12-hour run's chart painted, and `calidra-history verify` of one preparation, each beside its
// target. CALIDRA_BENCH_YEAR=<file> keeps the record there and uses it again on the next run.
#include "bench/BenchReport.h"
#include "history/ChartWidget.h"
#include "history/HistoryWindow.h"
#include "record/RecordChain.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/RecordSignatures.h"
#include "record/SqliteConnection.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

namespace {

// The year's shape: kDays two-hour runs plus one run of kLongSeconds, each sampled kRate times a
// second.
constexpr int kDays = 365;
constexpr int kRunSeconds = 2 * 3600;
constexpr int kLongSeconds = 12 * 3600;
// With 4 samples a second, 1000 / kRate puts 250 ms between samples.
constexpr int kRate = 4;

// Writes one preparation of `seconds` as the console would have: a link a second.
class Generator final {
public:
    // Prepares the sample, event and link inserts once; each row then resets and rebinds them. The
    // id counters carry on across preparations, so one Generator must write the whole file,
    // starting from an empty record.
    explicit Generator(SqliteConnection& db)
        : m_db(db)
        , m_sample(db.prepare(QStringLiteral(
              "INSERT INTO samples(rowid, preparation_id, t_ms, running, paused, phase, "
              "temperature, set_point, time_left_s, heater, stirrer, alarm_code, raw) VALUES "
              "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        , m_event(db.prepare(QStringLiteral(
              "INSERT INTO events(id, preparation_id, t_ms, kind, detail, origin, author) VALUES "
              "(?, ?, ?, ?, ?, ?, ?)")))
        , m_link(db.prepare(QStringLiteral(
              "INSERT INTO chain(preparation_id, seq, samples_upto, events_upto, sample_rows, "
              "event_rows, first_ms, hash, gseq, fields) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?)"))) {}

    // Writes the preparation row, then seconds + 1 chain links (one per second), then the row's
    // summary and the file's chain head. It returns false at the first statement that fails, and
    // the caller holds the transaction around it.
    bool preparation(qint64 id, const QString& name, qint64 startMs, int seconds) {
        // These are the last sample and event ids before this preparation, stored as the point
        // where its chain starts.
        const qint64 samplesFrom = m_lastSample;
        const qint64 eventsFrom = m_lastEvent;
        // The end time falls 10 ms after the last second begins, the same instant as the end
        // event: a 2-hour run ends 7,200,010 ms after it starts.
        const qint64 endMs = startMs + qint64(seconds) * 1000 + 10;
        // The row first, its summary at the end: the last link carries its fields.
        SqliteStatement p = m_db.prepare(QStringLiteral(
            "INSERT INTO preparations(id, name, kind, device_name, device_address, firmware, "
            "started_ms, ended_ms, utc_offset_s, set_point1, duration1_s, set_point2, duration2_s, "
            "outcome, chain_samples_from, chain_events_from) VALUES (?, ?, 'named', 'Reattore-1', "
            "'10.0.0.7', 'FW-2.1', ?, ?, ?, 60, ?, 80, ?, 'completed', ?, ?)"));
        p.bind(1, id);
        p.bind(2, name);
        p.bind(3, startMs);
        p.bind(4, endMs);
        p.bind(5, qint64(QDateTime::fromMSecsSinceEpoch(startMs).offsetFromUtc()));
        // Each phase is given half the run, matching the phase change written at second seconds /
        // 2.
        p.bind(6, qint64(seconds / 2));
        p.bind(7, qint64(seconds / 2));
        p.bind(8, samplesFrom);
        p.bind(9, eventsFrom);
        if (p.step() != SQLITE_DONE)
            return false;
        // Reads the stored field columns back, so the digest is taken from what SQLite holds
        // rather than from the bound values.
        SqliteStatement read =
            m_db.prepare(QStringLiteral("SELECT ") + QLatin1String(RecordChain::kFieldColumns) +
                         QStringLiteral(" FROM preparations WHERE id = ?"));
        read.bind(1, id);
        if (read.step() != SQLITE_ROW)
            return false;
        const QByteArray fields = RecordChain::FieldsDigest(read.handle());
        QByteArray row;
        qint64 seq = 0;
        std::optional<double> highest;
        qint64 alarms = 0;
        qint64 count = 0;
        std::optional<qint64> lastMs;
        const int phase2At = seconds / 2;
        // Seconds 0 to seconds - 1 each carry kRate samples, and the extra last second carries
        // only the end event. A 2-hour run therefore gives 7,201 links and 28,800 samples.
        for (int second = 0; second <= seconds; ++second) {
            ++seq;
            QCryptographicHash rows(QCryptographicHash::Sha256);
            qint64 firstMs = startMs + qint64(second) * 1000;
            qint64 samples = 0;
            qint64 events = 0;
            // Inserts one event with the next file-wide id and hashes the same fields into this
            // second's digest. It also updates the event count, the alarm total and the latest
            // time, and returns whether the insert succeeded.
            auto event = [&](qint64 t, const QString& kind, const QString& detail,
                             const QString& origin, const QString& author) {
                const QByteArray k = kind.toUtf8(), d = detail.toUtf8(), o = origin.toUtf8(),
                                 a = author.toUtf8();
                m_event.reset();
                m_event.bind(1, ++m_lastEvent);
                m_event.bind(2, id);
                m_event.bind(3, t);
                m_event.bindText(4, k);
                m_event.bindText(5, d);
                m_event.bindText(6, o);
                m_event.bindText(7, a);
                row.clear();
                RecordChain::AppendEvent(row, t, k, d, o, a);
                rows.addData(row);
                ++events;
                alarms += kind == QLatin1String("alarm_raised") ? 1 : 0;
                lastMs = std::max(lastMs.value_or(t), t);
                return m_event.step() == SQLITE_DONE;
            };
            if (second < seconds) {
                for (int i = 0; i < kRate; ++i) {
                    // Samples fall at offsets 0, 250, 500 and 750 ms within the second.
                    const qint64 t = firstMs + i * (1000 / kRate);
                    SampleRow s;
                    s.timeMs = t;
                    s.running = true;
                    s.phase = second < phase2At ? 1 : 2;
                    s.setPoint = s.phase == 1 ? 60 : 80;
                    // The temperature rises by 1/30 degree a second up to the set point, plus a
                    // wobble of (n % 7 - 3) tenths. For example, second 90, sample 0 gives min(60,
                    // 23.0) + 0.3 * (360 % 7 - 3) / 3 = 23.0.
                    s.temperature = std::min(s.setPoint, 20.0 + second / 30.0) +
                                    0.3 * ((second * kRate + i) % 7 - 3) / 3.0;
                    // Taken modulo 43200, so the 12-hour run's first second shows 0 and then
                    // counts down from 43199.
                    s.timeLeft = (seconds - second) % 43200;
                    s.heater = true;
                    s.stirrer = true;
                    // Alarm bit 4 is on for seconds 60 to 89 of every 1800, the span between the
                    // raised and cleared events written below.
                    s.alarmCode = second % 1800 >= 60 && second % 1800 < 90 ? 4 : 0;
                    // highest starts empty and takes the first temperature, then the running
                    // maximum.
                    highest = std::max(highest.value_or(*s.temperature), *s.temperature);
                    // For example, second 90 of a 2-hour run, sample 0, gives "#R 1 023.0 060.0
                    // 07110 H1 0000".
                    const QByteArray raw = QStringLiteral("#R %1 %2 %3 %4 H1 %5")
                                               .arg(s.phase)
                                               .arg(*s.temperature, 5, 'f', 1, QLatin1Char('0'))
                                               .arg(s.setPoint, 5, 'f', 1, QLatin1Char('0'))
                                               .arg(s.timeLeft, 5, 10, QLatin1Char('0'))
                                               .arg(s.alarmCode, 4, 16, QLatin1Char('0'))
                                               .toUtf8();
                    m_sample.reset();
                    // Row ids are set explicitly from the running counter, so the link's
                    // samples_upto can name them.
                    m_sample.bind(1, ++m_lastSample);
                    m_sample.bind(2, id);
                    m_sample.bind(3, t);
                    m_sample.bind(4, qint64(1));
                    m_sample.bind(5, qint64(0));
                    m_sample.bind(6, qint64(s.phase));
                    m_sample.bind(7, s.temperature);
                    m_sample.bind(8, s.setPoint);
                    m_sample.bind(9, qint64(s.timeLeft));
                    m_sample.bind(10, qint64(1));
                    m_sample.bind(11, qint64(1));
                    m_sample.bind(12, qint64(s.alarmCode));
                    m_sample.bindText(13, raw);
                    if (m_sample.step() != SQLITE_DONE)
                        return false;
                    // The same sample and raw bytes that were inserted go into this second's row
                    // digest.
                    row.clear();
                    RecordChain::AppendSample(row, s, raw);
                    rows.addData(row);
                    ++samples;
                    ++count;
                    lastMs = std::max(lastMs.value_or(t), t);
                }
            }
            // A second's events are stamped 10 ms after its start and are written and hashed after
            // its samples.
            const qint64 t = firstMs + 10;
            bool ok = true;
            // The else-if order gives each second at most one event, except second 0, which gets
            // two. The phase change, alarm marks and end never collide because seconds / 2 and
            // seconds are multiples of 1800 for both run lengths, never 60 or 90 past one.
            if (second == 0)
                ok = event(t, QStringLiteral("start"), name, {}, {}) &&
                     event(t, QStringLiteral("command"), QStringLiteral("RUN"),
                           QStringLiteral("operator"), QStringLiteral("mrossi"));
            else if (second == phase2At)
                ok = event(t, QStringLiteral("phase"), QStringLiteral("1>2"), {}, {});
            else if (second % 1800 == 60)
                ok = event(t, QStringLiteral("alarm_raised"), QStringLiteral("0x0004"), {}, {});
            else if (second % 1800 == 90)
                ok = event(t, QStringLiteral("alarm_cleared"), QStringLiteral("0x0004"), {}, {});
            else if (second == seconds)
                ok = event(t, QStringLiteral("end"), QStringLiteral("completed"), {}, {});
            if (!ok)
                return false;
            // The header holds the previous link's hash, the next file-wide sequence number, this
            // preparation's link number and counts, and the running summary so far. The
            // preparation's field digest goes only into its last link.
            const RecordChain::LinkHeader header{
                m_head,
                ++m_sequence,
                id,
                seq,
                samples,
                events,
                second == seconds ? fields : QByteArray(),
                RecordChain::SummaryBytes(highest, alarms, count, lastMs)};
            // m_head becomes this link's hash, so each link depends on every link before it in the
            // file, across preparations.
            m_head = RecordChain::LinkHash(header, rows.result());
            m_link.reset();
            m_link.bind(1, id);
            m_link.bind(2, seq);
            // These upper bounds are the last sample and event ids written so far.
            m_link.bind(3, m_lastSample);
            m_link.bind(4, m_lastEvent);
            m_link.bind(5, samples);
            m_link.bind(6, events);
            m_link.bind(7, firstMs);
            m_link.bindBlob(8, m_head);
            m_link.bind(9, m_sequence);
            // Only the last link stores the field digest; every other link stores NULL.
            if (header.fields.isEmpty())
                m_link.bindNull(10);
            else
                m_link.bindBlob(10, header.fields);
            if (m_link.step() != SQLITE_DONE)
                return false;
        }
        // The summary repeats the totals carried in the last link's summary bytes, together with
        // that link's number and hash.
        SqliteStatement summary = m_db.prepare(QStringLiteral(
            "UPDATE preparations SET highest = ?, alarms = ?, sample_count = ?, last_ms = ?, "
            "chain_seq = ?, chain_hash = ? WHERE id = ?"));
        summary.bind(1, highest);
        summary.bind(2, alarms);
        summary.bind(3, count);
        summary.bind(4, lastMs);
        summary.bind(5, seq);
        summary.bindBlob(6, m_head);
        summary.bind(7, id);
        // chain_head is emptied and refilled after each preparation, so it holds one row: the
        // file-wide head after the newest preparation.
        if (summary.step() != SQLITE_DONE || !m_db.exec("DELETE FROM chain_head", nullptr))
            return false;
        SqliteStatement head =
            m_db.prepare(QStringLiteral("INSERT INTO chain_head(gseq, hash) VALUES (?, ?)"));
        head.bind(1, m_sequence);
        head.bindBlob(2, m_head);
        return head.step() == SQLITE_DONE;
    }

private:
    SqliteConnection& m_db;
    SqliteStatement m_sample;
    SqliteStatement m_event;
    SqliteStatement m_link;
    // The last ids used anywhere in the file; each new row takes the next one.
    qint64 m_lastSample = 0;
    qint64 m_lastEvent = 0;
    // Also the last link's number across the file.
    qint64 m_sequence = 0; // the chain across the file
    // The hash of the newest link, empty before the first link is written.
    QByteArray m_head;
};

// 365 runs a day apart at 08:00, the first a year ago (the window's default dates show them all),
// then the 12-hour one (the last id, the newest) from yesterday at 12:00.
bool Generate(const QString& path, QString* error) {
    // Returns false, with `error` set by the open, when the record cannot be opened for writing.
    auto db = RecordSchema::OpenForWriting(path, error);
    if (!db)
        return false;
    // Skips syncing to disk to speed up the bulk write, at the cost of the file if the system
    // crashes mid-write.
    db->exec("PRAGMA synchronous=OFF", nullptr);
    Generator generator(*db);
    // 08:00, kDays days before today.
    const QDateTime first(QDate::currentDate().addDays(-kDays), QTime(8, 0));
    // day runs from 0 to kDays: 366 preparations with ids 1 to 366, the last being the 12-hour
    // run.
    for (int day = 0; day <= kDays; ++day) {
        const bool longRun = day == kDays;
        const qint64 start =
            longRun ? QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0)).toMSecsSinceEpoch()
                    : first.addDays(day).toMSecsSinceEpoch();
        const QString name = longRun
                                 ? QStringLiteral("Dodici ore")
                                 : QStringLiteral("Lotto %1").arg(day + 1, 3, 10, QLatin1Char('0'));
        // Each preparation gets its own transaction around all its rows.
        if (!db->exec("BEGIN", error) ||
            !generator.preparation(day + 1, name, start, longRun ? kLongSeconds : kRunSeconds) ||
            !db->exec("COMMIT", error)) {
            // Keeps exec's message if it gave one, and otherwise takes the connection's.
            if (error && error->isEmpty())
                *error = db->errorText();
            return false;
        }
    }
    // Copies the write-ahead log into the main file and truncates it, so the file size reported
    // later covers the whole record.
    return db->exec("PRAGMA wal_checkpoint(TRUNCATE)", error);
}

// Holds a tool run's wall time, exit code and standard output; the code stays -1 when the run did
// not finish.
struct Timed {
    qint64 ms = 0;
    int code = -1;
    QString out;
};

// Runs the history tool with `arguments` and times it from start to exit. A run that fails to
// start or takes longer than 120 s returns the default Timed, and its code of -1 makes every
// caller report a failure.
Timed RunHistory(const QStringList& arguments) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(CALIDRA_HISTORY_BINARY), arguments);
    Timed t;
    if (!process.waitForFinished(120000))
        return t;
    t.ms = clock.elapsed();
    t.code = process.exitCode();
    t.out = QString::fromUtf8(process.readAllStandardOutput());
    return t;
}

QString Each(const std::vector<qint64>& times) {
    QStringList each;
    for (const qint64 t : times)
        each << QString::number(t);
    return each.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BenchReport report(QStringLiteral("year"));
    QTemporaryDir dir;
    // When this variable is set, the record lives at that path and is generated only if missing,
    // so later runs skip the long write. Otherwise it goes in a temporary directory.
    const QString kept = qEnvironmentVariable("CALIDRA_BENCH_YEAR");
    const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("registro.sqlite")) : kept;
    if (!QFileInfo::exists(path)) {
        QElapsedTimer writing;
        writing.start();
        QString error;
        if (!Generate(path, &error)) {
            report.failure(QStringLiteral("record"), error);
            return report.exitCode();
        }
        report.note(QStringLiteral("record written"),
                    QStringLiteral("in %1 s").arg(double(writing.elapsed()) / 1000, 0, 'f', 1));
    }
    {
        // Adds up every preparation's sample count from the summaries to report the record's size.
        RecordReader reader(path);
        qint64 samples = 0;
        for (const PreparationSummary& p : reader.list())
            samples += p.sampleCount;
        report.note(QStringLiteral("record"),
                    QStringLiteral("%1 preparations, %2 samples, %3 GB")
                        .arg(reader.list().size())
                        .arg(samples)
                        .arg(double(QFileInfo(path).size()) / 1e9, 0, 'f', 2));
    }
    const QString D = QStringLiteral("--database");

    std::vector<qint64> lists;
    // Runs list five times and stops at the first bad run.
    for (int i = 0; i < 5; ++i) {
        const Timed t = RunHistory({D, path, QStringLiteral("list")});
        // The tool must print one line per preparation: 366 newlines.
        if (t.code != 0 || t.out.count(QLatin1Char('\n')) != kDays + 1) {
            report.failure(QStringLiteral("list"), QStringLiteral("exit %1").arg(t.code));
            break;
        }
        lists.push_back(t.ms);
    }
    if (!lists.empty()) {
        // Sorting makes lists[2] the median of the five runs, which is the value checked against
        // 100 ms.
        std::sort(lists.begin(), lists.end());
        report.measurement(QStringLiteral("list"),
                           QStringLiteral("calidra-history list of %1 preparations: %2 ms "
                                          "(middle of 5: %3 ms)")
                               .arg(kDays + 1)
                               .arg(lists[2])
                               .arg(Each(lists)),
                           QStringLiteral("100 ms"), lists[2] <= 100);
    }

    std::vector<qint64> shown;
    std::vector<qint64> charts;
    // Three openings; each time covers construction, show, the chart's paint and one pass of
    // pending events.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        HistoryWindow window(path);
        window.resize(1280, 800);
        window.show();
        auto* chart = window.findChild<ChartWidget*>(QStringLiteral("chartRun"));
        auto* list = window.findChild<QTableWidget*>(QStringLiteral("tblPreparations"));
        chart->repaint();
        QApplication::processEvents();
        shown.push_back(clock.elapsed());
        // The list must hold all 366 preparations, and the selection must start on the 12-hour
        // run.
        if (list->rowCount() != kDays + 1 ||
            window.selected()->name != QStringLiteral("Dodici ore")) {
            report.failure(QStringLiteral("window"), QStringLiteral("the list is not the year"));
            return report.exitCode();
        }
        // The newest is the 12-hour run: shown again from another, its chart read and painted.
        window.select(1);
        chart->repaint();
        clock.restart();
        window.select(0);
        chart->repaint();
        QApplication::processEvents();
        charts.push_back(clock.elapsed());
        // 11.9 hours is 42,840 s, so a 2-hour chart fails this check.
        if (chart->chart().duration() < 11.9 * 3600) {
            report.failure(QStringLiteral("chart"), QStringLiteral("not the 12-hour run"));
            return report.exitCode();
        }
    }
    const qint64 worstShown = *std::max_element(shown.begin(), shown.end());
    report.measurement(QStringLiteral("window"),
                       QStringLiteral("shown with its list of %1 and the newest run's chart: %2 ms "
                                      "(openings: %3 ms)")
                           .arg(kDays + 1)
                           .arg(worstShown)
                           .arg(Each(shown)),
                       QStringLiteral("1 s"), worstShown <= 1000);
    const qint64 worstChart = *std::max_element(charts.begin(), charts.end());
    report.measurement(QStringLiteral("12-hour chart"),
                       QStringLiteral("%1 samples read and painted: %2 ms (each: %3 ms)")
                           .arg(kLongSeconds * kRate)
                           .arg(worstChart)
                           .arg(Each(charts)),
                       QStringLiteral("0.5 s"), worstChart <= 500);

    // Preparation 182 (kDays / 2) is a 2-hour run and 366 is the 12-hour one; each is verified
    // three times and the worst time is reported.
    for (const int id : {kDays / 2, kDays + 1}) {
        std::vector<qint64> times;
        for (int i = 0; i < 3; ++i) {
            const Timed t = RunHistory({D, path, QStringLiteral("verify"),
                                        QStringLiteral("--preparation"), QString::number(id)});
            // A run counts as a success only with exit code 0 and an output line starting with
            // "integro (".
            if (t.code != 0 || !t.out.contains(QStringLiteral("\nintegro ("))) {
                report.failure(QStringLiteral("verify"),
                               QStringLiteral("exit %1: %2").arg(t.code).arg(t.out));
                return report.exitCode();
            }
            times.push_back(t.ms);
        }
        const qint64 worst = *std::max_element(times.begin(), times.end());
        report.measurement(
            QStringLiteral("verify %1")
                .arg(id == kDays + 1 ? QStringLiteral("12 h") : QStringLiteral("2 h")),
            QStringLiteral("calidra-history verify of one preparation (%1 samples): "
                           "%2 ms (runs: %3 ms)")
                .arg(id == kDays + 1 ? kLongSeconds * kRate : kRunSeconds * kRate)
                .arg(worst)
                .arg(Each(times)),
            QStringLiteral("1 s"), worst <= 1000);
    }
    // The whole year: every preparation's chain and the chain across the file.
    {
        const Timed t = RunHistory({D, path, QStringLiteral("verify")});
        if (t.code != 0 || !t.out.contains(QStringLiteral("\nintegro ("))) {
            report.failure(QStringLiteral("verify year"),
                           QStringLiteral("exit %1: %2").arg(t.code).arg(t.out.right(300)));
            return report.exitCode();
        }
        report.note(QStringLiteral("verify year"),
                    QStringLiteral("calidra-history verify of the whole record (%1 preparations, "
                                   "the chain across the file): %2 ms")
                        .arg(kDays + 1)
                        .arg(t.ms));
    }
    // A signature's write: the 12-hour run's chain recomputed inside the transaction that adds it
    // (the password check through PAM comes before, and is the system's).
    {
        QElapsedTimer clock;
        clock.start();
        QString error;
        // Signs preparation 366, the 12-hour run; the measured time covers the whole call.
        const bool signedIt = RecordSignatures::Sign(path, kDays + 1, QStringLiteral("revisione"),
                                                     QStringLiteral("bench"),
                                                     QStringLiteral("Banco di prova"), &error);
        const qint64 ms = clock.elapsed();
        if (!signedIt) {
            report.failure(QStringLiteral("sign"), error);
            return report.exitCode();
        }
        report.note(QStringLiteral("sign 12 h"),
                    QStringLiteral("a signature of the 12-hour run written (its chain "
                                   "recomputed first): %1 ms")
                        .arg(ms));
    }
    return report.exitCode();
}
