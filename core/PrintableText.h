#pragma once

#include <QString>

// A name any host could have sent, made fit to show, log and publish: characters that are not
// printable (controls, format characters such as direction overrides, line separators, private
// use, unassigned, lone surrogates) are left out, spaces at the ends are trimmed and the rest is
// cut after `maxCharacters` characters (a character outside the basic plane counts once).
// `changed` tells whether anything was left out or cut.
QString PrintableText(const QString& text, int maxCharacters, bool* changed = nullptr);
