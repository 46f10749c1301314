#include "console/AlarmIndicators.h"

#include "console/panels/EmergencyBanner.h"
#include "console/panels/StatusBar.h"
#include "console/widgets/AlarmTile.h"
#include "core/OperatorLog.h"

AlarmIndicators::AlarmIndicators(OperatorLog& log, StatusBar& status, EmergencyBanner& banner)
    : m_log(log)
    , m_banner(banner)
    , m_noVascor(status.tile(QStringLiteral("rctERR_NO_VASCOR")))
    , m_highTemp(status.tile(QStringLiteral("rctERR_REATTORE_HIGH_TEMP")))
    , m_tempNan(status.tile(QStringLiteral("rctERR_TEMP_NAN")))
    , m_heater(status.tile(QStringLiteral("rctERR_HEATER_NO")))
    , m_connection(status.tile(QStringLiteral("rctERR_NO_CONNECTION"))) {}

void AlarmIndicators::Rest(AlarmTile* tile) {
    tile->setGlowEnabled(true);
    tile->setAnimationRunning(false);
    tile->setEnabled(false);
    tile->setBorderColor(AlarmTile::restBorderColor());
}

void AlarmIndicators::Alarm(AlarmTile* tile) {
    tile->setGlowEnabled(false);
    tile->setEnabled(true);
    tile->setAnimationRunning(true);
}

void AlarmIndicators::ShowAlarms(qint32 code) {
    for (AlarmTile* tile : {m_noVascor, m_highTemp, m_tempNan, m_heater})
        Rest(tile);
    if (code & 0x0004) {
        m_log.Logga(QStringLiteral("Temperatura reattore troppo alta"));
        Alarm(m_highTemp);
    }
    if (code & 0x8000) {
        m_log.Logga(QStringLiteral("Valore temperature non rilevato"));
        Alarm(m_tempNan);
    }
    if (code & 0x0040) {
        m_log.Logga(QStringLiteral("Rilevato problema nel riscaldatore"));
        Alarm(m_heater);
    }
    if (code & 0x4000) {
        m_log.Logga(QStringLiteral("ARRESTO DI EMERGENZA!!!"));
        m_banner.show();
        m_banner.raise();
    }
}

void AlarmIndicators::ShowConnectionTile(const ConnectionTileState& state) {
    if (state.restoreStroke)
        m_connection->setBorderColor(AlarmTile::restBorderColor());
    m_connection->setGlowEnabled(state.glowEnabled);
    m_connection->setEnabled(state.tileEnabled);
    m_connection->setAnimationRunning(state.animationEnabled);
}
