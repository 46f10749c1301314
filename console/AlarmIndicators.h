#pragma once

#include "core/IConnectionView.h"

#include <QtGlobal>

class AlarmTile;
class EmergencyBanner;
class OperatorLog;
class StatusBar;

// The device's alarm bits on the status bar's tiles and the emergency banner, with their log
// lines, and the connection tile driven by the liveness watchdog. UI thread only.
class AlarmIndicators final {
public:
    AlarmIndicators(OperatorLog& log, StatusBar& status, EmergencyBanner& banner);

    void ShowAlarms(qint32 code);
    void ShowConnectionTile(const ConnectionTileState& state);

private:
    static void Rest(AlarmTile* tile);
    static void Alarm(AlarmTile* tile);

    OperatorLog& m_log;
    EmergencyBanner& m_banner;
    AlarmTile* m_noVascor;
    AlarmTile* m_highTemp;
    AlarmTile* m_tempNan;
    AlarmTile* m_heater;
    AlarmTile* m_connection;
};
