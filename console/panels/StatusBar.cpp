/*
 * Lays the bar out as one horizontal row: a spacer, the status tile, a 10-px strip that reports
 * double-clicks, the button panel, another spacer and the alarm panel, which takes the remaining
 * width. The buttons come from a table that gives each one its name, width, spacing, picture,
 * tooltip and the signal its click is forwarded to. Afterwards the constructor looks two of the
 * buttons up by name, for later icon changes and enabling. The alarm tiles are built by
 * addAlarmTiles and kept in m_tiles, which tile() searches by object name.
 */
#include "console/panels/StatusBar.h"

#include "console/panels/ColorRect.h"
#include "console/widgets/AlarmTile.h"
#include "console/widgets/ButtonImages.h"
#include "style/DarkStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Fill colour of every spacer, so the gaps blend into the bar.
constexpr QRgb kBackground = 0xFF262835;
constexpr int kBarHeight = 75;
constexpr QSize kIconSize(56, 56);
// 56 + 2 = 58 px, so a 73-px button can shrink to 58 px but no further.
constexpr int kNarrowestButton = kIconSize.width() + 2; // the picture and a pixel either side
constexpr int kTileWidth = 90;

// A picture button of the bar: as wide as the layout draws it when there is room, down to the
// width of its picture when the screen is narrower.
class BarButton final : public QPushButton {
public:
    BarButton(int width, QWidget* parent)
        : QPushButton(parent)
        , m_width(width) {}
    // The hint asks for the full table width. With the Preferred policy and the limits set in
    // makeButton, the layout grants that width when it fits and shrinks the button toward its
    // minimum when it does not.
    QSize sizeHint() const override { return QSize(m_width, kBarHeight); }

private:
    int m_width;
};

// A width of 0 or less leaves the width free; the trailing alarm spacer relies on this so that it
// can stretch.
ColorRect* Spacer(QWidget* parent, const char* name, int width) {
    auto* spacer = new ColorRect(QLatin1String(name), QColor::fromRgba(kBackground), parent);
    if (width > 0)
        spacer->setFixedWidth(width);
    return spacer;
}

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent)
    , m_rctStatus(new ColorRect(QStringLiteral("rctStatus"), QColor(0xFFA77464), this))
    , m_lblStatus(new QLabel(QStringLiteral("-"))) {
    setObjectName(QStringLiteral("pnlStatus"));
    setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    row->addWidget(Spacer(this, "rctSpacer1", 10));

    // The status tile: the accent shows as a 5-px frame around a panel holding the text.
    m_rctStatus->setFixedWidth(120);
    auto* statusLayout = new QVBoxLayout(m_rctStatus);
    statusLayout->setContentsMargins(5, 5, 5, 5);
    auto* pnlStatusInfo = new QWidget(m_rctStatus);
    pnlStatusInfo->setObjectName(QStringLiteral("pnlStatusInfo"));
    SetPanelLook(pnlStatusInfo);
    statusLayout->addWidget(pnlStatusInfo);
    auto* infoLayout = new QVBoxLayout(pnlStatusInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    // The label is created without a parent in the initializer list and gets its owner here, once
    // pnlStatusInfo exists.
    m_lblStatus->setParent(pnlStatusInfo);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setAlignment(Qt::AlignCenter);
    m_lblStatus->setWordWrap(true);
    QFont font = m_lblStatus->font();
    font.setPixelSize(11);
    m_lblStatus->setFont(font);
    m_lblStatus->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    infoLayout->addWidget(m_lblStatus);
    row->addWidget(m_rctStatus);

    ColorRect* rctSpacer4 = Spacer(this, "rctSpacer4", 10);
    // This unmarked 10-px spacer is the maintenance strip: a double-click on it is forwarded as
    // maintenanceStripDoubleClicked.
    connect(rctSpacer4, &ColorRect::doubleClicked, this, &StatusBar::maintenanceStripDoubleClicked);
    row->addWidget(rctSpacer4);

    auto* pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setMaximumWidth(525); // its buttons narrow on a small screen
    auto* buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    // left and right are pixel gaps added before and after each button, and signal is the
    // StatusBar signal that the button's click relays. The rows are laid out in table order. Their
    // full widths sum to 75 + 5 × 73 + 72 = 512 and their gaps to 13, which gives 525, the maximum
    // width of pnlButtons.
    const struct {
        const char* name;
        int width, left, right;
        ButtonImage image;
        const char* meaning;
        void (StatusBar::*signal)();
    } table[] = {
        {"btnSettings", 75, 0, 0, ButtonImage::Hamburger, "Impostazioni del dispositivo",
         &StatusBar::settingsClicked},
        {"btnPhase1", 73, 1, 1, ButtonImage::Phase1, "Passa a fase 1", &StatusBar::phase1Clicked},
        {"btnPhase2", 73, 1, 1, ButtonImage::Phase2, "Passa a fase 2", &StatusBar::phase2Clicked},
        {"btnPhaseSettings", 73, 1, 1, ButtonImage::Settings, "Parametri delle fasi",
         &StatusBar::phaseSettingsClicked},
        {"btnSwitchON", 72, 2, 1, ButtonImage::Run, "Avvia, metti in pausa o riprendi",
         &StatusBar::switchOnClicked},
        {"btnSwitchOFF", 73, 1, 1, ButtonImage::Stop, "Termina la procedura",
         &StatusBar::switchOffClicked},
        {"btnViewLog", 73, 1, 1, ButtonImage::LogViewer, "Apri il log della preparazione",
         &StatusBar::viewLogClicked},
    };
    // The clicked(bool) signal connects to the argument-less signals because Qt drops the extra
    // argument.
    for (const auto& b : table) {
        QPushButton* button = makeButton(pnlButtons, b.name, b.width, b.left, b.right, int(b.image),
                                         QString::fromUtf8(b.meaning));
        buttons->addSpacing(b.left);
        buttons->addWidget(button);
        buttons->addSpacing(b.right);
        connect(button, &QPushButton::clicked, this, b.signal);
    }
    // These lookups depend on the names "btnSettings" and "btnSwitchON" in table. If either row is
    // renamed, its pointer stays null, and showPauseImage, setStartEnabled or setSettingsEnabled
    // would then dereference null.
    m_btnSettings = pnlButtons->findChild<QPushButton*>(QStringLiteral("btnSettings"));
    m_btnSwitchON = pnlButtons->findChild<QPushButton*>(QStringLiteral("btnSwitchON"));
    row->addWidget(pnlButtons);

    row->addWidget(Spacer(this, "rctSpacer2", 10));

    auto* pnlErrors = new QWidget(this);
    pnlErrors->setObjectName(QStringLiteral("pnlErrors"));
    addAlarmTiles(pnlErrors);
    // Stretch 1 gives the alarm panel every pixel the other parts do not claim.
    row->addWidget(pnlErrors, 1);
}

// Each button is fixed at the bar's height. Its width may range from min(width, 58) up to width;
// btnSettings, for example, ranges from 58 to 75 px.
QPushButton* StatusBar::makeButton(QWidget* parent, const char* name, int width, int, int,
                                   int image, const QString& meaning) {
    auto* button = new BarButton(width, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(std::min(width, kNarrowestButton), kBarHeight);
    button->setMaximumSize(width, kBarHeight);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The int picture number goes back through ButtonImage, so it must be one of that enum's
    // values.
    button->setIcon(ButtonIcon(ButtonImage(image)));
    button->setIconSize(kIconSize);
    button->setToolTip(meaning);
    // The same text serves as both the tooltip and the accessible name.
    button->setAccessibleName(meaning);
    return button;
}

// Builds one AlarmTile per table row. Its four object names are built from the suffix, so
// "TEMP_NAN" gives the tile "rctERR_TEMP_NAN", the name that tile() matches. The end value is the
// colour that the tile's border cycles toward.
void StatusBar::addAlarmTiles(QWidget* pnlErrors) {
    auto* row = new QHBoxLayout(pnlErrors);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const struct {
        const char* suffix;
        const char* text;
        QRgb end;
    } tiles[] = {
        {"NO_CONNECTION", "Nessuna comunicazione con i dispositivi", 0xFFFFFF00},
        {"TEMP_NAN", "Temperatura reattore non rilevata", 0xFFFF0000},
        {"REATTORE_HIGH_TEMP", "Temperatura reattore troppo alta", 0xFFFF0000},
        {"HEATER_NO", "Errore nel riscaldatore", 0xFFFF0000},
        {"NO_VASCOR", "Reattore non inserito", 0xFFFFFF00},
    };
    for (const auto& t : tiles) {
        const QString suffix = QLatin1String(t.suffix);
        auto* tile =
            new AlarmTile(QStringLiteral("rctERR_") + suffix, QStringLiteral("lblERR_") + suffix,
                          QStringLiteral("geERR_") + suffix, QStringLiteral("caniERR_") + suffix,
                          QString::fromUtf8(t.text), QColor::fromRgba(t.end), pnlErrors);
        m_tiles << tile;
        // The tile is still appended to m_tiles first, so tile() and tiles() return it even though
        // it is never added to row.
        if (suffix == QLatin1String("NO_VASCOR")) {
            tile->setFixedSize(120, 50); // part of the layout, never shown
            tile->hide();
        } else {
            // 90 wide when there is room; on a narrow screen down to the width of its longest
            // word, so the words wrap between them and none is cut.
            const int narrowest = tile->minimumSizeHint().width();
            tile->setMinimumSize(narrowest, kBarHeight);
            tile->setMaximumSize(std::max(kTileWidth, narrowest), kBarHeight);
            tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            row->addWidget(tile);
        }
    }
    // A background spacer with stretch 1 absorbs the width beyond the tiles, so the tiles stay
    // packed at the left.
    row->addWidget(Spacer(pnlErrors, "rctSpacer3", 0), 1);
}

// The text is set only when it changes, so repeated identical updates cause no new layout or
// repaint.
void StatusBar::setStatusText(const QString& text) {
    if (m_lblStatus->text() != text)
        m_lblStatus->setText(text);
}

QString StatusBar::statusText() const {
    return m_lblStatus->text();
}

void StatusBar::setAccent(const QColor& accent) {
    m_rctStatus->setFillColor(accent);
}

QColor StatusBar::accent() const {
    return m_rctStatus->fillColor();
}

// m_pauseShown starts false, which matches the Run picture the table gives btnSwitchON, so the
// first call with false changes nothing.
void StatusBar::showPauseImage(bool pause) {
    if (pause == m_pauseShown)
        return;
    m_pauseShown = pause;
    m_btnSwitchON->setIcon(ButtonIcon(pause ? ButtonImage::Pause : ButtonImage::Run));
}

void StatusBar::setStartEnabled(bool enabled) {
    m_btnSwitchON->setEnabled(enabled);
}

void StatusBar::setSettingsEnabled(bool enabled) {
    m_btnSettings->setEnabled(enabled);
}

// Linear search over m_tiles by object name, for example "rctERR_HEATER_NO"; it returns nullptr
// when no tile matches.
AlarmTile* StatusBar::tile(const QString& name) const {
    for (AlarmTile* tile : m_tiles) {
        if (tile->objectName() == name)
            return tile;
    }
    return nullptr;
}
