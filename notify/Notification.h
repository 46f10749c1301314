#pragma once

#include <QJsonObject>
#include <QString>

// One message for the people of the lab, as every channel sends it: a one-line title, the
// Italian text (ending with the status page's address when the page is on), how urgent it is and
// the same facts for machines (the webhook's JSON).
struct Notification {
    QString kind;  // "alarm_raised", "emergency_stop", "link_lost", "link_back",
                   // "preparation_ended", "console_closing"
    QString title; // one line: "R1: Temperatura reattore troppo alta"
    QString text;
    int priority = 3;    // 1 (least) to 5 (urgent), as ntfy counts
    qint64 timeMs = 0;   // when it happened, ms since the epoch
    QJsonObject details; // reactor, page_url and what the kind adds, units in the names
};
