#include "core/LogCategories.h"

// Warnings and above are shown by default; debug lines are there for whoever turns them on.
Q_LOGGING_CATEGORY(lcConfig, "calidra.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLink, "calidra.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRegistry, "calidra.registry", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "calidra.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecord, "calidra.record", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLan, "calidra.lan", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "calidra.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotify, "calidra.notify", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHistory, "calidra.history", QtInfoMsg)
