#include "core/CommandLine.h"

#include "core/Conversions.h"

#include <QLocale>

namespace {

// Folder and file-name parts, split at the last separator of either platform or a drive colon,
// so a file name can never point outside the current directory.
qsizetype LastSeparator(const QString& path) {
    qsizetype last = -1;
    for (const QChar c : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        last = std::max(last, path.lastIndexOf(c));
    return last;
}

} // namespace

CommandLineOptions CommandLineOptions::Parse(const QStringList& arguments) {
    CommandLineOptions options;
    options.anyArgument = !arguments.isEmpty();
    const QLocale locale;
    for (const QString& argument : arguments) {
        // Each step works on the same lower-cased copy: an argument holding both "-n" and "-l"
        // loses its first two characters twice.
        QString copy = locale.toLower(argument);
        if (copy.contains(QLatin1String("-1b")))
            options.phase1b = true;
        if (copy.contains(QLatin1String("-n"))) {
            copy.remove(0, 2);
            qint32 value = 0;
            if (TryParseInteger(copy, value))
                options.maxrecord = value;
        }
        if (copy.contains(QLatin1String("-*a")))
            options.showAdvanced = true;
        if (copy.contains(QLatin1String("-*t")))
            options.showAdvancedTools = true;
        if (copy.contains(QLatin1String("-l"))) {
            copy.remove(0, 2);
            const qsizetype split = LastSeparator(copy);
            const QString folder = copy.left(split + 1);
            const QString fileName = copy.mid(split + 1);
            if (!folder.isEmpty())
                options.logFolder = folder;
            // "." and ".." name folders, not files: every line would be lost without a word.
            if (!fileName.isEmpty())
                options.logFileName = fileName.count(QLatin1Char('.')) == fileName.size()
                                          ? QString(fileName.size(), QLatin1Char('_'))
                                          : fileName;
        }
    }
    return options;
}
