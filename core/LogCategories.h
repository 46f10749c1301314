#pragma once

#include <QLoggingCategory>

// Messages for a maintainer, one category per area, so a lab can turn an area's detail on with
// QT_LOGGING_RULES="calidra.record.debug=true". The operator log is not one of them: its lines
// are the operator's and go to the window.
Q_DECLARE_LOGGING_CATEGORY(lcConfig)   // calidra.config: calidra.ini and the command line
Q_DECLARE_LOGGING_CATEGORY(lcLink)     // calidra.link: device, companion and debug ports
Q_DECLARE_LOGGING_CATEGORY(lcRegistry) // calidra.registry: Devices.json
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // calidra.session: start-up, timed steps, failures
Q_DECLARE_LOGGING_CATEGORY(lcRecord)   // calidra.record: the preparation record
Q_DECLARE_LOGGING_CATEGORY(lcLan)      // calidra.lan: status page, MQTT
Q_DECLARE_LOGGING_CATEGORY(lcHttp)     // calidra.http: the HTTP servers
Q_DECLARE_LOGGING_CATEGORY(lcNotify)   // calidra.notify: notifications
Q_DECLARE_LOGGING_CATEGORY(lcHistory)  // calidra.history: the history tool
