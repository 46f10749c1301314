/*
 * Builds a two-column strip, one column per phase, each a narrow number tile beside two stacked
 * tiles whose value labels show a set point and a duration. The constructor builds both columns
 * through makePhase, which stores every tile and value label it creates in the matching Tiles
 * struct, and then colours them with applyTileColors. The two setters later reach the value labels
 * through those stored pointers and replace the placeholder text. Object names are built from the
 * phase number, so other code can find each part by name.
 */
#include "console/panels/PhaseSummaryPanel.h"

#include "console/panels/ColorRect.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Creates a centred label owned by parent, with the given object name, text and pixel font size.
// The font is copied from the label and changed only in size, so its other attributes stay. The
// text is white and the background transparent, so the colour of the tile beneath shows through.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    return label;
}

} // namespace

PhaseSummaryPanel::PhaseSummaryPanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pnlPH_SP_Dur"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Each phase column gets its own grid cell, and the equal stretch on both columns gives each
    // of them half the width.
    grid->addWidget(makePhase(1, m_phase1), 0, 0);
    grid->addWidget(makePhase(2, m_phase2), 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Colouring comes after both makePhase calls because applyTileColors dereferences every tile
    // pointer in m_phase1 and m_phase2, and those pointers stay null until makePhase has filled
    // them.
    applyTileColors();
}

// Returns the phase's container widget and writes the created parts into tiles. For phase 2, p is
// "P2", so the container is "pnlPH2Info", the number tile is "rctP2_N" with label "lblP2_N", and
// the rows are "rctP2_SetPoint"/"lblP2_SetPoint" and "rctP2_Duration"/"lblP2_Duration".
QWidget* PhaseSummaryPanel::makePhase(int phase, Tiles& tiles) {
    const QString n = QString::number(phase);
    const QString p = QStringLiteral("P") + n;
    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("pnlPH%1Info").arg(phase));
    auto* row = new QHBoxLayout(info);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The tile starts with an invalid QColor; its real fill comes from applyTileColors.
    tiles.number = new ColorRect(QStringLiteral("rct") + p + QStringLiteral("_N"), QColor(), info);
    tiles.number->setFixedWidth(25);
    auto* numberLayout = new QVBoxLayout(tiles.number);
    numberLayout->setContentsMargins(0, 0, 0, 0);
    numberLayout->addWidget(
        MakeLabel(tiles.number, QStringLiteral("lbl") + p + QStringLiteral("_N"), n, 24));
    row->addWidget(tiles.number);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Builds one row tile holding a 55-px caption and a value label that stretches. It adds the
    // tile to rows with stretch 1, so the two rows split the height equally, and it hands the
    // value label back through the reference parameter. The caption label gets an empty object
    // name, so only the value label can be found by name.
    const auto makeRow = [&](const QString& what, const QString& caption, const QString& initial,
                             QLabel*& value) {
        auto* tile =
            new ColorRect(QStringLiteral("rct") + p + QLatin1Char('_') + what, QColor(), info);
        auto* layout = new QHBoxLayout(tile);
        layout->setContentsMargins(2, 0, 0, 0);
        layout->setSpacing(6);
        QLabel* captionLabel = MakeLabel(tile, QString(), caption, 12);
        captionLabel->setFixedWidth(55);
        layout->addWidget(captionLabel);
        value = MakeLabel(tile, QStringLiteral("lbl") + p + QLatin1Char('_') + what, initial, 20);
        layout->addWidget(value, 1);
        rows->addWidget(tile, 1);
        return tile;
    };
    tiles.setPoint = makeRow(QStringLiteral("SetPoint"), QStringLiteral("Set point"),
                             QStringLiteral("000 °C"), tiles.setPointValue);
    tiles.duration = makeRow(QStringLiteral("Duration"), QStringLiteral("Durata"),
                             QStringLiteral("00:00:00"), tiles.durationValue);
    // Stretch 1 lets the stacked rows take all the width left over after the 25-px number tile.
    row->addLayout(rows, 1);
    return info;
}

// A phase of 1 selects the first phase's label; any other number addresses phase 2's label.
void PhaseSummaryPanel::setSetPointText(int phase, const QString& text) {
    (phase == 1 ? m_phase1 : m_phase2).setPointValue->setText(text);
}

void PhaseSummaryPanel::setDurationText(int phase, const QString& text) {
    (phase == 1 ? m_phase1 : m_phase2).durationValue->setText(text);
}

// All three tiles of a phase share one fill colour. The value labels are transparent, so they show
// that colour too.
void PhaseSummaryPanel::applyTileColors() {
    for (ColorRect* tile : {m_phase1.number, m_phase1.setPoint, m_phase1.duration})
        tile->setFillColor(QColor::fromRgba(kPhase1Tiles));
    for (ColorRect* tile : {m_phase2.number, m_phase2.setPoint, m_phase2.duration})
        tile->setFillColor(QColor::fromRgba(kPhase2Tiles));
}
