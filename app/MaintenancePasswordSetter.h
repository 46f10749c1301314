#pragma once

#include "core/MaintenancePassword.h"

#include <QString>
#include <cstdio>

// "calidra --set-maintenance-password": reads the new password from standard input (one line)
// and stores only its salted hash in the deployment settings file, which is then readable by its
// owner alone. Returns the exit code; the messages go to standard error. An empty line removes
// the password: no password unlocks the maintenance area then.
//
// From a terminal it asks on standard error and the typed password is not echoed; the terminal's
// settings come back on every way out, an interrupting signal included. A terminal closed with
// nothing typed (end of file before the end of the line) changes nothing. Piped text is read
// as it comes, without a prompt. `iterations`: of the hash's derivation, fewer only in tests.
int SetMaintenancePassword(const QString& settingsFile, std::FILE* input,
                           int iterations = MaintenancePassword::kIterations);
