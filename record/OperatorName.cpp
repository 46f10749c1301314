/*
 * Chooses the name recorded with commands and notes: a configured name after cleaning, or else the
 * process's system account name.
 */
#include "record/OperatorName.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

QString OperatorName::System() {
#ifdef Q_OS_UNIX
    // The account the process runs as, not what the environment claims.
    if (const passwd* entry = ::getpwuid(::geteuid());
        entry != nullptr && entry->pw_name != nullptr)
        return QString::fromLocal8Bit(entry->pw_name);
    // Fallback when the password database gives no entry.
    return qEnvironmentVariable("USER");
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

QString OperatorName::Resolve(const QString& configured) {
    QString name = configured.trimmed();
    // Control characters become spaces and the result is cut to 128 characters. An empty or
    // whitespace-only setting falls back to System.
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return name.isEmpty() ? System() : name.left(128);
}
