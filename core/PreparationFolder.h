#pragma once

#include <QString>

// The preparation name made safe as exactly one folder level on Linux and Windows. Any thread.
QString PreparationFolderName(const QString& preparationName);
