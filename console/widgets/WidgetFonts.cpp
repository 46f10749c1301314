#include "console/widgets/WidgetFonts.h"

#include <QStringList>

namespace {

QFont SansFont(const QString& family, qreal pixelSize) {
    QFont font;
    font.setFamilies({family, QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    // Painted in a scaled logical space: fractional sizes keep text proportional to the widget.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}

} // namespace

QFont SegoeFont(qreal pixelSize) {
    return SansFont(QStringLiteral("Segoe UI"), pixelSize);
}

QFont ArialFont(qreal pixelSize) {
    return SansFont(QStringLiteral("Arial"), pixelSize);
}
