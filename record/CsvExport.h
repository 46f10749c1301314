#pragma once

#include "record/RecordTypes.h"

#include <QString>
#include <vector>

// A preparation as RFC 4180 CSV for a spreadsheet or a LIMS: UTF-8, CR LF, a header row, ISO-8601
// times with the offset the console recorded, "." decimals; a field holding a comma, a quote or a
// line break is quoted, its quotes doubled.
namespace CsvExport {

QString Field(const QString& text);
QString Time(qint64 ms, qint32 utcOffset); // 2024-05-02T14:32:07.250+02:00

// False with the reason in `error`; a file that cannot be written completely is removed.
bool WriteSamples(const QString& path, const PreparationSummary& preparation,
                  const std::vector<SampleRow>& samples, QString* error);
bool WriteEvents(const QString& path, const PreparationSummary& preparation,
                 const std::vector<EventRow>& events, QString* error);

} // namespace CsvExport
