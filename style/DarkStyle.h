#pragma once

#include <QString>

class QApplication;
class QWidget;

// The console's dark style sheet, read from the resources; empty when it cannot be read.
QString DarkStyleSheet();

// Gives the whole application the dark style: the style sheet, and Liberation Sans as the
// font family when it is installed (the system sans otherwise). Call once, before the window.
void ApplyDarkStyle(QApplication& application);

// Gives a panel the style's panel look: the window's background and a dark border.
void SetPanelLook(QWidget* panel);
