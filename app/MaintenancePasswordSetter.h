#pragma once

#include <QString>
#include <cstdio>

// "calidra --set-maintenance-password": reads the new password from standard input (one line)
// and stores only its salted hash in the deployment settings file. Returns the exit code; the
// messages go to standard error. An empty line removes the password: no password unlocks the
// maintenance area then.
int SetMaintenancePassword(const QString& settingsFile, std::FILE* input);
