#pragma once

#include "core/IConnectionView.h"

#include <QtGlobal>
#include <utility>
#include <vector>

class AlarmTile;
class EmergencyBanner;
class StatusBar;

// The device's alarm bits on the status bar's tiles and the emergency banner, and the connection
// tile driven by the liveness watchdog (the alarms' log lines are the device state's). UI thread
// only.
class AlarmIndicators final {
public:
    AlarmIndicators(StatusBar& status, EmergencyBanner& banner);

    void ShowAlarms(qint32 code);
    void ShowConnectionTile(const ConnectionTileState& state);

private:
    static void Rest(AlarmTile* tile);
    static void Alarm(AlarmTile* tile);

    EmergencyBanner& m_banner;
    AlarmTile* m_noVascor;
    std::vector<std::pair<int, AlarmTile*>> m_tiles; // bit → its tile, in the order they rest
    AlarmTile* m_connection;
};
