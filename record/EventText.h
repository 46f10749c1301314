#pragma once

#include "record/RecordTypes.h"

#include <QString>
#include <optional>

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

} // namespace EventText
