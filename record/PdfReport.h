#pragma once

#include "record/ChainVerifier.h"
#include "record/RecordTypes.h"

#include <QString>
#include <optional>

// The A4 report of a preparation for the lab notebook, in Italian: a header (preparation, device,
// firmware, the offset its times are in, start, end, duration, how it ended, phase parameters, the
// reference it is compared with, the people who gave commands or wrote notes, the record's
// fingerprint and what its chain says), the full-run chart with its legend, the alarm journal, the
// operator's commands with who gave them and the notes as tables, signature lines (Operatore,
// Verificato da, each with a date) and "Pagina N di M" at the foot of each page. Every time is the
// local time where the run was recorded. The file appears only once it is whole.
namespace PdfReport {

struct Contents {
    const RecordedRun& run;
    std::optional<RecordedRun> reference; // drawn under the run
    bool alignPhase1 = false;             // the reference aligned at phase 1's start
    std::optional<ChainCheck> chain;      // the run's chain as verified
};

bool Write(const QString& path, const Contents& contents, QString* error);

} // namespace PdfReport
