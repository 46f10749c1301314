#include "record/RecordBackup.h"

#include "record/RecordSchema.h"
#include "record/SqliteConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(QString* error, const QString& why) {
    if (error)
        *error = why;
    return false;
}

bool SameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// What lies at `path` now, without following a link: empty when nothing or a regular file is
// there, otherwise why the copy may not take that name.
QString NotReplaceable(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("è un collegamento simbolico, non un file: ") + path;
    return QStringLiteral("non è un file ordinario: ") + path;
}

// A new file of its own for the copy, readable by its owner only: created here, never one that
// was already there (nor a link).
QString CreateAside(const QString& destination, QString* why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString part =
            destination +
            QStringLiteral(".parziale-%1-%2").arg(QCoreApplication::applicationPid()).arg(attempt);
        const int fd = ::open(QFile::encodeName(part).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return part;
        }
        if (errno != EEXIST) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
    }
    *why = QStringLiteral("nessun nome libero accanto alla copia");
    return {};
}

} // namespace

bool RecordBackup::Write(const QString& recordPath, const QString& copyPath, QString* error) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (SameFile(recordPath + suffix, copyPath))
            return Fail(error, QStringLiteral("la copia non può sostituire il registro stesso"));
    QString why;
    int version = 0;
    const auto source = RecordSchema::OpenForReading(recordPath, &why, &version);
    if (!source)
        return Fail(error, why);

    // Written aside under a name of its own in the copy's folder (resolved: SQLite is asked not
    // to follow links), then renamed over the copy's name.
    const QFileInfo target(copyPath);
    const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return Fail(error, QStringLiteral("cartella assente: ") + target.absolutePath());
    if (target.fileName().isEmpty() || target.isDir())
        return Fail(error, QStringLiteral("non è un file: ") + copyPath);
    const QString destination = folder + QLatin1Char('/') + target.fileName();
    // Only a regular file is ever replaced: a FIFO, a device or a link keeps what it is.
    if (const QString refused = NotReplaceable(destination); !refused.isEmpty())
        return Fail(error, refused);
    const QString part = CreateAside(destination, &why);
    if (part.isEmpty())
        return Fail(error, QStringLiteral("copia non scrivibile: ") + why);
    bool done = false;
    {
        auto copy = SqliteConnection::Open(
            part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, &why);
        if (!copy)
            return Fail(error, QStringLiteral("copia non scrivibile: ") + why);
        sqlite3_backup* backup =
            sqlite3_backup_init(copy->handle(), "main", source->handle(), "main");
        if (backup == nullptr) {
            why = copy->errorText();
        } else {
            // All pages in one step, under one read transaction of the source: a console writing
            // beside goes on in its journal and none of its later writes is half in the copy.
            int stepped = SQLITE_OK;
            for (int attempt = 0; attempt < 50; ++attempt) {
                stepped = sqlite3_backup_step(backup, -1);
                if (stepped != SQLITE_BUSY && stepped != SQLITE_LOCKED)
                    break;
                QThread::msleep(100);
            }
            sqlite3_backup_finish(backup);
            if (stepped != SQLITE_DONE)
                why = QString::fromUtf8(sqlite3_errstr(stepped));
            else if (!copy->exec("PRAGMA journal_mode=DELETE", &why))
                why = QStringLiteral("copia non scrivibile: ") + why;
            else {
                SqliteStatement check = copy->prepare(QStringLiteral("PRAGMA quick_check"));
                const bool ok = check.step() == SQLITE_ROW && check.text(0) == QLatin1String("ok");
                if (!ok)
                    why = QStringLiteral("copia non integra: ") + check.text(0);
                done = ok;
            }
        }
    }
    if (done) {
        // Looked at again just before: what was put there meanwhile is not replaced either.
        if (const QString refused = NotReplaceable(destination); !refused.isEmpty()) {
            why = refused;
            done = false;
        }
    }
    if (done && std::rename(QFile::encodeName(part).constData(),
                            QFile::encodeName(destination).constData()) != 0) {
        why = QStringLiteral("copia non rinominabile in ") + copyPath;
        done = false;
    }
    if (!done) {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        return Fail(error, why);
    }
    return true;
}
