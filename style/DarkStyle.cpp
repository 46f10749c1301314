#include "style/DarkStyle.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QStyle>
#include <QWidget>

QString DarkStyleSheet() {
    QFile file(QStringLiteral(":/style/calidra-dark.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void ApplyDarkStyle(QApplication& application) {
    const QString family = QStringLiteral("Liberation Sans");
    if (QFontDatabase::families().contains(family)) {
        QFont font = QApplication::font();
        font.setFamilies({family});
        QApplication::setFont(font);
    }
    application.setStyleSheet(DarkStyleSheet());
}

void SetPanelLook(QWidget* panel) {
    // The style sheet's panel rule matches this property; a QWidget subclass paints a style
    // sheet background only with this attribute.
    panel->setProperty("calidraPanel", true);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->style()->unpolish(panel);
    panel->style()->polish(panel);
}
