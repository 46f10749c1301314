#pragma once

#include <QByteArray>

// The lab board: one self-contained HTML document (style and script inline, nothing fetched from
// elsewhere) that follows /lab/events and shows one tile per reactor, built with text nodes only.
// It passes the page's own "?token=" on to the events; a tile links to its reactor's own page.
QByteArray LabBoardPageHtml();
