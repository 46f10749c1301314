#pragma once

#include "record/RecordTypes.h"

#include <QString>
#include <vector>

// A preparation as RFC 4180 CSV for a spreadsheet or a LIMS: UTF-8, CR LF, a header row, ISO-8601
// times in the local time where it was recorded with that offset, "." decimals; a field holding a
// comma, a quote or a line break is quoted, its quotes doubled. A text cell (a name, a message, a
// command) that a spreadsheet would take for a formula, beginning with =, +, -, @, a tab or a
// carriage return, starts with a ' instead; numbers stay numbers. A NUL is never written: it
// becomes U+FFFD. The events' file gives each event's kind as stored, its Italian description
// ("Allarme attivo: Temperatura reattore troppo alta", "Fine completata"), its detail as stored,
// who sent a command and who gave it or wrote the note (autore).
namespace CsvExport {

QString Field(const QString& text); // quoted as RFC 4180 asks, nothing more: numbers, times
QString Text(const QString& text);  // a text cell: formulas neutralised, NUL replaced, quoted
QString Time(qint64 ms, qint32 utcOffset); // 2024-05-02T14:32:07.250+02:00

// False with the reason in `error`; the file appears only once written completely.
bool WriteSamples(const QString& path, const PreparationSummary& preparation,
                  const std::vector<SampleRow>& samples, QString* error);
bool WriteEvents(const QString& path, const PreparationSummary& preparation,
                 const std::vector<EventRow>& events, QString* error);

} // namespace CsvExport
