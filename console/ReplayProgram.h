#pragma once

#include "core/ConsoleConfig.h"
#include "record/RecordTypes.h"

#include <QString>
#include <memory>

class ConsoleSession;
class QLabel;
class QObject;
class ReplayPlayer;
class TFMain;

// `calidra --replay NAME|ID`: a recorded preparation shown in the real main window, its status
// messages fed through the same decoder and display path as live ones, at ×1, ×10 or ×60 (keys
// 1, 2, 3; space pauses). The session opens no port, sends nothing and writes no traffic log or
// record, so it runs beside a live console. It cannot pass for the live console: a band across
// the top of the window says "Riproduzione", the preparation and when it was recorded, every
// command button is disabled (and double clicks that would send are ignored), and the clock of
// the session is the recorded one, so the operator log's lines carry the recorded times.
class ReplayProgram final {
public:
    // Nothing, with the reason in `error` and the exit status in `exitCode` (2 no such
    // preparation or one name for several, 1 a record that cannot be read), when there is
    // nothing to show.
    static std::unique_ptr<ReplayProgram> Load(ConsoleConfig config, const QString& nameOrId,
                                               QString* error, int* exitCode);
    ~ReplayProgram();
    ReplayProgram(const ReplayProgram&) = delete;
    ReplayProgram& operator=(const ReplayProgram&) = delete;

    TFMain& window() { return *m_window; }
    ConsoleSession& session() { return *m_session; }
    ReplayPlayer& player() { return *m_player; }
    QLabel& band() { return *m_band; }

    void show();  // maximized on the screen's available area
    void start(); // the messages begin to flow

private:
    ReplayProgram(ConsoleConfig config, RecordedRun run);
    void updateCaption();
    qint64 recordedNowMs() const;

    PreparationSummary m_preparation;
    std::unique_ptr<ConsoleSession> m_session;
    std::unique_ptr<TFMain> m_window;
    std::unique_ptr<ReplayPlayer> m_player;
    QLabel* m_band = nullptr;
    QObject* m_keys = nullptr;
    QObject* m_lock = nullptr;
};

int RunReplay(ConsoleConfig config, const QString& nameOrId);
