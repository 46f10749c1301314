#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// The emergency stop banner along the bottom of the window: "ARRESTO DI EMERGENZA" in a colour
// that cycles every second. It stays until the operator double-clicks it (or its text). The
// colour cycles only while the banner is shown.
class EmergencyBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmergencyBanner)

public:
    static constexpr int kHeight = 120;

    explicit EmergencyBanner(QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    QVariantAnimation* animation() const { return m_animation; }
    // Off (slow machines): the text stays in its first colour.
    void setCycleEnabled(bool enabled);

Q_SIGNALS:
    void acknowledged(); // lblERRORDblClick

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* m_label;
    void showColour(const QColor& colour);

    QVariantAnimation* m_animation;
    QElapsedTimer m_lastCycleFrame;
    bool m_cycleEnabled = true;
};
