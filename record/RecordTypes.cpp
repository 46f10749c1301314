/*
 * Maps the stored event kind names to the Italian labels shown to people, tells which kinds
 * concern alarms, joins two batches for the writer, and gives a preparation the name shown in the
 * lists.
 */
#include "record/RecordTypes.h"

#include <iterator>

// A kind not listed here is returned as it was stored, so an unexpected name still shows rather
// than vanishing.
QString EventKind::Italian(const QString& kind) {
    if (kind == Command)
        return QStringLiteral("Comando");
    if (kind == AlarmRaised)
        return QStringLiteral("Allarme attivo");
    if (kind == AlarmCleared)
        return QStringLiteral("Allarme rientrato");
    if (kind == EmergencyShown)
        return QStringLiteral("Arresto di emergenza");
    if (kind == EmergencyAcknowledged)
        return QStringLiteral("Emergenza confermata");
    if (kind == LinkLost)
        return QStringLiteral("Collegamento perso");
    if (kind == LinkBack)
        return QStringLiteral("Collegamento ripristinato");
    if (kind == Phase)
        return QStringLiteral("Cambio fase");
    if (kind == Start)
        return QStringLiteral("Inizio");
    if (kind == End)
        return QStringLiteral("Fine");
    if (kind == ConsoleRestarted)
        return QStringLiteral("Console riavviata");
    if (kind == Device)
        return QStringLiteral("Dispositivo");
    if (kind == Note)
        return QStringLiteral("Nota");
    if (kind == Signature)
        return QStringLiteral("Firma");
    if (kind == Restore)
        return QStringLiteral("Ripristino");
    return kind;
}

// Both ends of an alarm and of an emergency count, so a cleared alarm or an acknowledged emergency
// is picked out too.
bool EventKind::IsAlarm(const QString& kind) {
    return kind == AlarmRaised || kind == AlarmCleared || kind == EmergencyShown ||
           kind == EmergencyAcknowledged;
}

// Each list keeps its own rows first and then `later`'s, in their order: 2 samples here and 3 in
// `later` give 5. Resetting `later` leaves it empty() rather than holding moved-from rows.
void RecordBatch::append(RecordBatch&& later) {
    preparations.insert(preparations.end(), std::make_move_iterator(later.preparations.begin()),
                        std::make_move_iterator(later.preparations.end()));
    samples.insert(samples.end(), std::make_move_iterator(later.samples.begin()),
                   std::make_move_iterator(later.samples.end()));
    events.insert(events.end(), std::make_move_iterator(later.events.begin()),
                  std::make_move_iterator(later.events.end()));
    later = RecordBatch();
}

// Only a day row gets the "(senza nome) " prefix; a named row or a restore row shows its stored
// name unchanged.
QString PreparationSummary::displayName() const {
    if (kind == PreparationKind::Day)
        return QStringLiteral("(senza nome) ") + name;
    return name;
}
