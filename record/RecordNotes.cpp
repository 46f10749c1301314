#include "record/RecordNotes.h"

#include "record/ChainWriter.h"
#include "record/RecordSchema.h"
#include "record/RecordTypes.h"
#include "record/SqliteConnection.h"

#include <sqlite3.h>

namespace {

QString Reason(SqliteConnection& db, const QString& path) {
    const int code = db.errorCode() & 0xFF;
    if (code == SQLITE_READONLY)
        return QStringLiteral("registro in sola lettura, la nota non è stata scritta: ") + path;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return QStringLiteral("registro occupato, la nota non è stata scritta: riprovare");
    if (code == SQLITE_FULL)
        return QStringLiteral("disco pieno, la nota non è stata scritta");
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("registro danneggiato: ") + db.errorText();
    return QStringLiteral("nota non scritta: ") + db.errorText();
}

} // namespace

QString RecordNotes::Clean(const QString& text) {
    QString clean = text;
    for (QChar& c : clean)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return clean.trimmed();
}

bool RecordNotes::Add(const QString& path, qint64 preparationId, qint64 timeMs, const QString& text,
                      const QString& author, QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString note = Clean(text);
    if (note.isEmpty())
        return fail(QStringLiteral("nota vuota"));
    if (note.size() > kLongest)
        return fail(QStringLiteral("nota troppo lunga (più di %1 caratteri)").arg(kLongest));
    QString why;
    const auto db = RecordSchema::OpenForNote(path, &why);
    if (!db)
        return fail(why);
    if (!db->exec("BEGIN IMMEDIATE", nullptr))
        return fail(Reason(*db, path));
    auto abandon = [&](const QString& reason) {
        db->exec("ROLLBACK", nullptr);
        return fail(reason);
    };
    SqliteStatement known =
        db->prepare(QStringLiteral("SELECT started_ms FROM preparations WHERE id = ?"));
    known.bind(1, preparationId);
    const int found = known.step();
    if (found == SQLITE_DONE)
        return abandon(QStringLiteral("preparazione %1 assente").arg(preparationId));
    if (found != SQLITE_ROW)
        return abandon(Reason(*db, path));
    if (timeMs < known.int64(0))
        return abandon(QStringLiteral("l'ora della nota precede l'inizio della preparazione"));
    known.reset();

    ChainWriter chain(*db);
    const QByteArray kind = EventKind::Note.toUtf8();
    const QByteArray detail = note.toUtf8();
    const QByteArray origin;
    const QByteArray by = author.toUtf8();
    SqliteStatement insert = db->prepare(
        QStringLiteral("INSERT INTO events(preparation_id, t_ms, kind, detail, origin, author) "
                       "VALUES (?, ?, ?, ?, ?, ?)"));
    if (!chain.begin(nullptr) || !insert.valid())
        return abandon(Reason(*db, path));
    insert.bind(1, preparationId);
    insert.bind(2, timeMs);
    insert.bindText(3, kind);
    insert.bindText(4, detail);
    insert.bindText(5, origin);
    insert.bindText(6, by);
    if (insert.step() != SQLITE_DONE ||
        !chain.event(preparationId, timeMs, kind, detail, origin, by))
        return abandon(Reason(*db, path));
    insert.reset();
    if (!chain.finish(nullptr) || !db->exec("COMMIT", nullptr))
        return abandon(Reason(*db, path));
    return true;
}
