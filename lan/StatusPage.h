#pragma once

#include <QByteArray>

// The status page: one self-contained HTML document (style and script inline, nothing fetched
// from elsewhere) that reads /api/history once and then follows /events, reconnecting by itself.
// It passes the page's own "?token=" on to both.
QByteArray StatusPageHtml();
