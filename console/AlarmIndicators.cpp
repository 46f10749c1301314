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
    // The device repeats its alarm bits in every status message, several times a second: a tile
    // starts its colour cycle when its bit becomes set and keeps cycling while the bit stays set,
    // so the border gets all the way to the alarm colour.
    const struct {
        qint32 bit;
        AlarmTile* tile;
        const char* line;
    } alarms[] = {{0x0004, m_highTemp, "Temperatura reattore troppo alta"},
                  {0x8000, m_tempNan, "Valore temperature non rilevato"},
                  {0x0040, m_heater, "Rilevato problema nel riscaldatore"}};
    Rest(m_noVascor);
    for (const auto& alarm : alarms) {
        if (!(code & alarm.bit)) {
            Rest(alarm.tile);
            continue;
        }
        m_log.Logga(QString::fromUtf8(alarm.line));
        if (!alarm.tile->animationRunning())
            Alarm(alarm.tile);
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
