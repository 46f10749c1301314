#pragma once

#include "record/RecordTypes.h"

#include <QString>
#include <vector>

// The A4 report of a preparation for the lab notebook, in Italian: a header (preparation, device,
// firmware, the offset its times are in, start, end, duration, how it ended, phase parameters),
// the full-run chart, the alarm journal and the operator's commands as tables, and "Pagina N di
// M" at the foot of each page. Every time is the local time where the run was recorded. The file
// appears only once it is whole.
namespace PdfReport {

bool Write(const QString& path, const PreparationSummary& preparation,
           const std::vector<SampleRow>& samples, const std::vector<EventRow>& events,
           QString* error);

} // namespace PdfReport
