#pragma once

// A record made by the console's own recorder in a temporary folder, and calidra-history run on
// it as a user runs it from a terminal: without a display (no DISPLAY, no QT_QPA_PLATFORM), in
// the time zone the test asks for.

#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/Recorder.h"
#include "tests/record/RecordTestSupport.h"
#include "tests/support/EndsWithTest.h"
#include "tests/support/PreparationFeed.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

inline PreparationContext KnownContext() {
    PreparationContext context;
    context.deviceName = QStringLiteral("R1");
    context.deviceAddress = QStringLiteral("10.0.0.7");
    context.firmware = QStringLiteral("FW-2.1");
    context.setPoint1 = 60;
    context.duration1 = 600;
    context.setPoint2 = 80;
    context.duration2 = 900;
    return context;
}

// The process's time zone for a while (TZ, read again by the C library and so by Qt's local
// time), as when a record is read on a computer set to another zone.
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

inline QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class History : public ::testing::Test {
protected:
    History() {
        config.documentsDir = dir.filePath(QStringLiteral("docs"));
        config.now = [this] { return m_now; };
    }

    // A preparation of `seconds` at 4 messages a second, with an alarm and a stop.
    void record(const QString& name, int seconds,
                const PreparationContext& context = KnownContext()) {
        Recorder recorder(config, {});
        PreparationFeed feed(recorder, [this] { return m_now.toMSecsSinceEpoch(); });
        feed.device(context);
        feed.named(name);
        feed.command(QStringLiteral("RUN"), CommandOrigin::Operator);
        for (int i = 0; i < seconds * 4; ++i) {
            m_now = m_now.addMSecs(250);
            feed.status(Status(true, i < seconds * 2 ? 1 : 2, 20.0f + float(i % 400) / 10));
            if (i == 20)
                feed.alarm(0x0004, true);
            if (i == 40)
                feed.alarm(0x0004, false);
            if (i % 20000 == 0)
                recorder.flush();
        }
        feed.command(QStringLiteral("STOP"), CommandOrigin::Operator);
        recorder.drain();
    }

    // A preparation as the console writes it, a transaction a second (so a link of the chain a
    // second): `idle` seconds stopped before phase 1 starts, `seconds` of phase 1 at 4 messages a
    // second heating from `base` °C, an alarm raised and cleared, the operator's RUN and STOP.
    void recordLinked(const QString& name, int seconds, int idle = 0, float base = 20) {
        Recorder recorder(config, {});
        PreparationFeed feed(recorder, [this] { return m_now.toMSecsSinceEpoch(); });
        feed.device(KnownContext());
        feed.named(name);
        for (int i = 0; i < (idle + seconds) * 4; ++i) {
            m_now = m_now.addMSecs(250);
            const bool running = i >= idle * 4;
            if (i == idle * 4)
                feed.command(QStringLiteral("RUN"), CommandOrigin::Operator);
            StatusSample s = Status(running, running ? 1 : 0, base + float(i) / 4);
            s.setPoint = running ? 60 : 0;
            feed.status(s);
            if (i == idle * 4 + 20)
                feed.alarm(0x0004, true);
            if (i == idle * 4 + 40)
                feed.alarm(0x0004, false);
            if (i % 4 == 3)
                recorder.drain(); // written before the next second's rows come
        }
        feed.command(QStringLiteral("STOP"), CommandOrigin::Operator);
        recorder.drain();
    }
    // The sqlite3 tool run on the record, as someone editing it by hand would.
    bool sqliteTool(const QString& sql) {
        QProcess tool;
        tool.start(QStringLiteral("sqlite3"), {database(), sql});
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    // calidra-history as run from a terminal without a display; `zone` for the reading computer.
    ProgramRun history(const QStringList& arguments, const QByteArray& zone = QByteArray()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        if (!zone.isEmpty())
            environment.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        QProcess process;
        process.setProcessEnvironment(environment);
        endsWithTest(process);
        process.start(QStringLiteral(CALIDRA_HISTORY_BINARY), arguments);
        return Finished(process);
    }
    // What a started history program said and how it ended (code -1: it did not end in time).
    static ProgramRun Finished(QProcess& process) {
        ProgramRun run;
        if (!process.waitForFinished(60000))
            return run;
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    // The same on this fixture's record.
    ProgramRun onRecord(const QStringList& arguments, const QByteArray& zone = QByteArray()) {
        return history(QStringList{QStringLiteral("--database"), database()} + arguments, zone);
    }
    QString database() const { return RecordSchema::DatabasePath(config.documentsDir); }
    QString pdfText(const QString& pdf) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // Compatibility forms: the ligatures the PDF's font draws ("ﬁ") read as their letters.
        return text.waitForFinished(30000) ? QString::fromUtf8(text.readAllStandardOutput())
                                                 .normalized(QString::NormalizationForm_KC)
                                           : QString();
    }

    QTemporaryDir dir;
    ConsoleConfig config;
    QDateTime m_now = QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0));
};
