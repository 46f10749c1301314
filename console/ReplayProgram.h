#pragma once

#include "core/ConsoleConfig.h"

#include <QString>

// `calidra --replay NAME|ID`: a recorded preparation shown in the real main window, its status
// messages fed through the same decoder and display path as live ones, at ×1, ×10 or ×60 (keys
// 1, 2, 3; space pauses). The session opens no port, sends nothing and writes no traffic log or
// record, so it runs beside a live console. Exit status 2 when no such preparation is recorded,
// 1 when the record cannot be read.
int RunReplay(ConsoleConfig config, const QString& nameOrId);
