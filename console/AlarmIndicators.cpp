#include "console/AlarmIndicators.h"

#include "console/panels/EmergencyBanner.h"
#include "console/panels/StatusBar.h"
#include "console/widgets/AlarmTile.h"
#include "core/AlarmBits.h"

AlarmIndicators::AlarmIndicators(StatusBar& status, EmergencyBanner& banner)
    : m_banner(banner)
    , m_noVascor(status.tile(QStringLiteral("rctERR_NO_VASCOR")))
    , m_connection(status.tile(QStringLiteral("rctERR_NO_CONNECTION"))) {
    for (const AlarmBit& alarm : AlarmBits()) {
        if (alarm.tile)
            m_tiles.emplace_back(alarm.bit, status.tile(QString::fromLatin1(alarm.tile)));
    }
}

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
    Rest(m_noVascor);
    for (const auto& [bit, tile] : m_tiles) {
        if (!(code & bit))
            Rest(tile);
        else if (!tile->animationRunning())
            Alarm(tile);
    }
    if (code & ::Alarm::EmergencyStop) {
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
