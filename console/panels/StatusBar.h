#pragma once

#include <QColor>
#include <QWidget>

class AlarmTile;
class ColorRect;
class QLabel;
class QPushButton;

// The status bar between the upper and the lower half: the status tile, the unmarked strip that
// opens the maintenance area, the seven command buttons and the alarm tiles. Where the screen is
// too narrow for their full widths, the buttons and the tiles narrow alike, a button no further
// than its picture and a tile no further than its longest word.
class StatusBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBar)

public:
    explicit StatusBar(QWidget* parent = nullptr);

    void setStatusText(const QString& text);
    QString statusText() const;
    void setAccent(const QColor& accent); // the status tile's frame
    QColor accent() const;
    void showPauseImage(bool pause); // the start button: run image, or pause image while running
    bool pauseImageShown() const { return m_pauseShown; }
    void setStartEnabled(bool enabled);
    void setSettingsEnabled(bool enabled);

    // The alarm tiles, by their component names.
    AlarmTile* tile(const QString& name) const;
    const QList<AlarmTile*>& tiles() const { return m_tiles; }

Q_SIGNALS:
    void settingsClicked();
    void phase1Clicked();
    void phase2Clicked();
    void phaseSettingsClicked();
    void switchOnClicked();
    void switchOffClicked();
    void viewLogClicked();
    void maintenanceStripDoubleClicked();

private:
    QPushButton* makeButton(QWidget* parent, const char* name, int width, int left, int right,
                            int image, const QString& meaning);
    void addAlarmTiles(QWidget* pnlErrors);

    ColorRect* m_rctStatus;
    QLabel* m_lblStatus;
    QPushButton* m_btnSettings = nullptr;
    QPushButton* m_btnSwitchON = nullptr;
    QList<AlarmTile*> m_tiles;
    bool m_pauseShown = false;
};
