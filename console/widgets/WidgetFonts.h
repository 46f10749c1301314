#pragma once

#include <QFont>

// Fonts of the painted widgets, sized in the widgets' logical pixels. The families the layout
// names are Windows fonts; each falls back to its metric-compatible free family, then to the
// system sans.
QFont SegoeFont(qreal pixelSize);
QFont ArialFont(qreal pixelSize);
