#pragma once

#include <QWidget>

class ColorRect;
class QLabel;

// The phase summary tiles under the ring: for phases 1 and 2 a number tile, the set point and the
// duration the device holds.
class PhaseSummaryPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhaseSummaryPanel)

public:
    static constexpr QRgb kPhase1Tiles = 0xFF71AD9E;
    static constexpr QRgb kPhase2Tiles = 0xFF3C685A;

    explicit PhaseSummaryPanel(QWidget* parent = nullptr);

    void setSetPointText(int phase, const QString& text);
    void setDurationText(int phase, const QString& text);
    void applyTileColors(); // every call: each phase's tiles in its own colour

private:
    struct Tiles {
        ColorRect* number;
        ColorRect* setPoint;
        ColorRect* duration;
        QLabel* setPointValue;
        QLabel* durationValue;
    };
    QWidget* makePhase(int phase, Tiles& tiles);

    Tiles m_phase1{};
    Tiles m_phase2{};
};
