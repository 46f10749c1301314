#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QString>

class QGraphicsDropShadowEffect;
class QLabel;
class QVariantAnimation;

// An alarm tile of the status bar: a dark rectangle with a 3-px border and a centred text, a
// glow around it and a border colour that cycles from white to the alarm colour every second.
// Its look is three switches (glow, enabled, animation) and the border colour; a disabled tile
// is drawn at 60 % opacity. It starts in the rest look: glow on, disabled, still, powder blue.
// The animation moves only while the tile can be seen, and repaints at most kCycleFramesPerSecond;
// with the cycle switched off (slow machines) an alarmed tile shows the alarm colour still.
class AlarmTile final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmTile)

public:
    AlarmTile(const QString& tileName, const QString& labelName, const QString& glowName,
              const QString& animationName, const QString& text, QColor animationEnd,
              QWidget* parent = nullptr);

    bool glowEnabled() const;
    void setGlowEnabled(bool enabled);
    // The switch as last set; the animation itself waits while the tile is hidden.
    bool animationRunning() const { return m_animationWanted; }
    void setAnimationRunning(bool running);
    // Whether the colour is cycling at this moment.
    bool animationActive() const;
    static constexpr int kCycleFramesPerSecond = 20;
    void setCycleEnabled(bool enabled);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);

    // 1 when enabled, 0.6 when disabled.
    double paintOpacity() const;
    QLabel* label() const { return m_label; }
    QGraphicsDropShadowEffect* glow() const { return m_glow; }
    QVariantAnimation* animation() const { return m_animation; }
    QColor fillColor() const { return m_fillColor; }
    int borderWidth() const { return 3; }

    static QColor restBorderColor() { return QColor(0xFFB0E0E6); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs, pauses or resumes the colour cycle from the switch and whether the tile is seen.
    void syncAnimation(bool seen);

    QLabel* m_label;
    QGraphicsDropShadowEffect* m_glow;
    QVariantAnimation* m_animation;
    QColor m_borderColor = restBorderColor();
    const QColor m_fillColor{0xFF262835};
    bool m_animationWanted = false;
    bool m_cycleEnabled = true;
    QElapsedTimer m_lastCycleFrame;
};
