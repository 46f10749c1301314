#include "core/PreparationFolder.h"

#include <QStringView>

namespace {

bool IsForbiddenCharacter(QChar c) {
    static constexpr QStringView kForbidden = u"\\/:*?\"<>|";
    return c.unicode() < 0x20 || c.unicode() == 0x7F || kForbidden.contains(c);
}

// CON, PRN, AUX, NUL, COMn, LPTn (n = 0-9 or a superscript 1-3), with or without an extension.
bool IsReservedDeviceName(const QString& name) {
    QStringView base = QStringView(name).left(name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' '))) // Windows ignores blanks before the extension too
        base.chop(1);
    static constexpr QStringView kPlain[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (QStringView reserved : kPlain) {
        if (base.compare(reserved, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (base.size() != 4)
        return false;
    const QStringView stem = base.left(3);
    const char16_t digit = base.at(3).unicode();
    const bool numbered = (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' ||
                          digit == u'\u00B2' || digit == u'\u00B3';
    return numbered && (stem.compare(u"COM", Qt::CaseInsensitive) == 0 ||
                        stem.compare(u"LPT", Qt::CaseInsensitive) == 0);
}

} // namespace

// '_' for each forbidden char, leading blank, trailing blank or dot; '_' before device names.
QString PreparationFolderName(const QString& preparationName) {
    QString name = preparationName;
    for (QChar& c : name) {
        if (IsForbiddenCharacter(c))
            c = QLatin1Char('_');
    }
    for (qsizetype i = name.size() - 1;
         i >= 0 && (name.at(i) == QLatin1Char(' ') || name.at(i) == QLatin1Char('.')); --i)
        name[i] = QLatin1Char('_');
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char(' '); ++i)
        name[i] = QLatin1Char('_');
    if (IsReservedDeviceName(name))
        name.prepend(QLatin1Char('_'));
    if (name.isEmpty())
        name = QStringLiteral("_");
    return name;
}
