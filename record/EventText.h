#pragma once

#include "record/RecordTypes.h"

#include <QString>
#include <optional>
#include <vector>

// What an event says to a person, in Italian, the same in the history's table, its chart's
// markers, the PDF and the CSV's description: "Fine completata", "Allarme attivo" with the alarm's
// label ("Temperatura reattore troppo alta", not "0x0004"), "da fase 1 a fase 2".
namespace EventText {

QString What(const EventRow& event);
QString Detail(const EventRow& event);
// "Fine completata: …" in one line.
QString Line(const EventRow& event);
QString Origin(const QString& origin); // "operatore", "passo temporizzato", …
// The bit an alarm event names ("0x0004"), if it names one.
std::optional<int> AlarmBit(const QString& detail);

// Who wrote a note by hand and when, what it corrects, and whether a signature came before it:
// "nota 12, scritta il 18/12/2026 10:45:00 UTC+01:00 (account lbianchi); corregge la nota 9:
// <motivo>; scritta dopo una firma". Empty for what the console recorded. `events`: all of the
// preparation's, to see the signatures.
QString Audit(const EventRow& event, qint32 utcOffset, const std::vector<EventRow>& events);
// "Firmato da Laura Bianchi (lbianchi) — approvazione — 18/12/2026 10:42:00 UTC+01:00".
QString Signature(const EventRow& signature, qint32 utcOffset);

} // namespace EventText
