#pragma once

#include <QByteArray>

// The script helpers the status page and the lab board share: the page's own token passed on to
// what it fetches, an element by id, and the Italian way to write a time, a number and a run state.
QByteArray PageScriptHelpers();
