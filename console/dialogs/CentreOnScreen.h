#pragma once

class QWidget;

// Places a window that is about to be shown in the middle of its screen (the screen of its
// parent, or the primary one), rather than over its parent as a dialog would go by itself.
void CentreOnScreen(QWidget* window);
