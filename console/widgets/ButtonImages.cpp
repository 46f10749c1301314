/*
 * Maps ButtonImage values and dialog indices to resource paths by their position in two name
 * arrays. An index past the end gives an empty path, and an empty path in turn gives a null icon
 * or pixmap. Icons hand the SVG path to QIcon. Dialog pictures render the SVG into a transparent
 * pixmap of 128 logical pixels at the requested device pixel ratio.
 */
#include "console/widgets/ButtonImages.h"

#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <array>

namespace {

// The order must match the ButtonImage values, because the enum value is used as the index here.
constexpr std::array kButtonFiles{"phase1", "phase2",    "settings", "run",     "stop",
                                  "pause",  "hamburger", "cancel",   "confirm", "logviewer"};
constexpr std::array kDialogFiles{"confirm", "info", "question", "critical"};
constexpr int kDialogSide = 128;
constexpr qreal kMaxRatio = 8.0;

} // namespace

QString ButtonImagePath(ButtonImage image) {
    const auto index = static_cast<std::size_t>(image);
    // For example, Run is 3, which gives ":/images/buttons/run.svg".
    if (index >= kButtonFiles.size())
        return QString();
    return QStringLiteral(":/images/buttons/") + QLatin1String(kButtonFiles[index]) +
           QStringLiteral(".svg");
}

QString DialogImagePath(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kDialogFiles.size())
        return QString();
    return QStringLiteral(":/images/dialog/") +
           QLatin1String(kDialogFiles[static_cast<std::size_t>(index)]) + QStringLiteral(".svg");
}

QIcon ButtonIcon(ButtonImage image) {
    const QString path = ButtonImagePath(image);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap DialogImage(int index, qreal devicePixelRatio) {
    const QString path = DialogImagePath(index);
    if (path.isEmpty())
        return QPixmap();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QPixmap();
    // No screen is scaled more than a few times: anything else draws at the usual size.
    const qreal ratio =
        devicePixelRatio > 0 && devicePixelRatio <= kMaxRatio ? devicePixelRatio : 1.0;
    // For example, a ratio of 2 gives a 256 × 256 pixmap with ratio 2, which still paints at 128 ×
    // 128 logical pixels.
    QPixmap pixmap(QSize(kDialogSide, kDialogSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The target rectangle is in logical units; the pixmap's device pixel ratio scales it up to
    // the full pixel size.
    renderer.render(&painter, QRectF(0, 0, kDialogSide, kDialogSide));
    return pixmap;
}
