/*
 * Plays a recorded preparation back through a complete console. Load looks up exactly one recorded
 * run by name or id. The constructor builds a replay-mode session and window whose clock is the
 * player's recorded time, seeds the state with the recorded phase settings, and hands each
 * recorded raw message to the state. ReplayKeys changes the speed or pauses, and ReplayLock keeps
 * every button disabled and swallows double clicks. A band and the window title show the name,
 * start time, speed and play state. RunReplay loads, shows and starts the replay, then enters the
 * event loop.
 */
#include "console/ReplayProgram.h"

#include "app/ConsoleSession.h"
#include "console/TFMain.h"
#include "core/Conversions.h"
#include "core/TerminalOutput.h"
#include "record/RecordFormat.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/ReplayPlayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace {

// Keys 1/2/3 and space anywhere in the window steer the replay.
class ReplayKeys final : public QObject {
public:
    ReplayKeys(ReplayPlayer& player, QObject* parent)
        : QObject(parent)
        , m_player(player) {}

protected:
    // The filter is installed on the application. Returning true consumes the key so no widget
    // also reacts to it. The speed factors 1, 10 and 60 are the ones updateCaption shows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_1:
            m_player.setSpeed(1);
            return true;
        case Qt::Key_2:
            m_player.setSpeed(10);
            return true;
        case Qt::Key_3:
            m_player.setSpeed(60);
            return true;
        case Qt::Key_Space:
            m_player.togglePause();
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    ReplayPlayer& m_player;
};

// Nothing in a replay's window commands: every button stays disabled whatever the replayed
// messages would enable, and the double clicks that acknowledge the emergency banner or open the
// maintenance tools are swallowed.
class ReplayLock final : public QObject {
public:
    explicit ReplayLock(QWidget& window)
        : QObject(&window)
        , m_window(window) {
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            button->setEnabled(false);
            button->installEventFilter(this);
        }
        // The application-wide filter also sees EnabledChange from buttons created later, and
        // double clicks on any widget.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // EnabledChange arrives after the state has changed, so an enabled button is disabled
        // again at once. That setEnabled(false) raises another EnabledChange, which finds the
        // button disabled and stops.
        if (event->type() == QEvent::EnabledChange) {
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button != nullptr && button->isEnabled())
                button->setEnabled(false);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Only double clicks on widgets of this window are consumed. Other top-level windows
            // still receive theirs.
            if (widget != nullptr && widget->window() == &m_window)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_window;
};

} // namespace

// On success, neither out-parameter is written. On failure, both are optional and set: code 1 when
// the register is unreadable or the run fails to load, code 2 when the name matches no preparation
// or several. For example, three matches with ids 4, 9 and 12 give a message listing "4, 9, 12".
std::unique_ptr<ReplayProgram> ReplayProgram::Load(ConsoleConfig config, const QString& nameOrId,
                                                   QString* error, int* exitCode) {
    auto fail = [&](const QString& why, int code) {
        if (error)
            *error = why;
        if (exitCode)
            *exitCode = code;
        return nullptr;
    };
    const RecordReader reader(RecordSchema::DatabasePath(config.documentsDirOrDefault()));
    if (!reader.isOpen())
        return fail(QStringLiteral("registro non leggibile: ") + reader.error(), 1);
    const QList<PreparationSummary> found = reader.matches(nameOrId);
    if (found.isEmpty())
        return fail(QStringLiteral("preparazione non trovata: ") + nameOrId, 2);
    if (found.size() > 1) {
        QStringList ids;
        for (const PreparationSummary& p : found)
            ids << QString::number(p.id);
        return fail(QStringLiteral("%1 preparazioni si chiamano \"%2\"; riprodurne una per id: %3")
                        .arg(found.size())
                        .arg(nameOrId, ids.join(QStringLiteral(", "))),
                    2);
    }
    QString why;
    auto run = reader.run(found.first().id, true, &why);
    if (!run)
        return fail(why, 1);
    return std::unique_ptr<ReplayProgram>(new ReplayProgram(std::move(config), std::move(*run)));
}

ReplayProgram::ReplayProgram(ConsoleConfig config, RecordedRun run)
    : m_preparation(std::move(run.preparation)) {
    // The config is forced to replay with recording off, whatever the caller passed in.
    config.replay = true;
    config.record = false;
    // The session's clock is the replay's: the operator log says when it happened.
    config.now = [this] { return RecordFormat::Local(recordedNowMs(), m_preparation.utcOffset); };
    m_session = std::make_unique<ConsoleSession>(config, QStringList());
    m_window = std::make_unique<TFMain>(*m_session);
    m_window->prepareStartUp();

    DeviceController& state = m_session->state();
    // A preparation that is not of kind Named stores an empty name.
    state.StoreNomePreparazione(m_preparation.kind == PreparationKind::Named ? m_preparation.name
                                                                             : QString());
    // Only what was known when it was recorded.
    if (m_preparation.duration1)
        state.SetDuration1(Seconds2Time(*m_preparation.duration1));
    if (m_preparation.setPoint1)
        state.SetSetPoint1(*m_preparation.setPoint1);
    if (m_preparation.duration2)
        state.SetDuration2(Seconds2Time(*m_preparation.duration2));
    if (m_preparation.setPoint2)
        state.SetSetPoint2(*m_preparation.setPoint2);

    // The player passes each sample's raw text to the state's SettxtUDP. The lambda holds a
    // reference to the state, which is why the destructor releases the player first.
    m_player = std::make_unique<ReplayPlayer>(
        std::move(run.samples), [&state](const QString& raw) { state.SettxtUDP(raw); });
    // Parented to the window so it is deleted with it, but installed on the whole application.
    m_keys = new ReplayKeys(*m_player, m_window.get());
    qApp->installEventFilter(m_keys);
    m_lock = new ReplayLock(*m_window);

    // Above the window's own layout, which stays as it is: a band no window manager can hide.
    m_band = new QLabel(m_window.get());
    m_band->setObjectName(QStringLiteral("lblReplay"));
    m_band->setAlignment(Qt::AlignCenter);
    m_band->setMinimumHeight(40);
    m_band->setStyleSheet(QStringLiteral("QLabel#lblReplay { background: #FFB000; color: black; "
                                         "font-size: 18pt; font-weight: bold; }"));
    m_window->setMenuWidget(m_band);
    // The connection uses the window as context, so it ends when the window is destroyed.
    QObject::connect(m_player.get(), &ReplayPlayer::stateChanged, m_window.get(),
                     [this] { updateCaption(); });
    updateCaption();
}

ReplayProgram::~ReplayProgram() {
    m_player.reset(); // no message fed into a session that is going
    // The window was constructed on the session, so it is destroyed before the session.
    m_window.reset();
    m_session.reset();
}

qint64 ReplayProgram::recordedNowMs() const {
    // While the session and window are being built and before the player exists, the clock reads
    // the preparation's start time.
    return m_player ? m_player->recordedNowMs() : m_preparation.startMs;
}

void ReplayProgram::updateCaption() {
    QString text = QStringLiteral("Riproduzione: ") + m_preparation.displayName() +
                   QStringLiteral(" — ") +
                   RecordFormat::DateTime(m_preparation.startMs, m_preparation.utcOffset) +
                   QStringLiteral(" (ora locale ") + RecordFormat::Offset(m_preparation.utcOffset) +
                   QStringLiteral(") — ×%1").arg(m_player->speed());
    // Reaching the end takes precedence over being paused in the caption.
    if (m_player->atEnd())
        text += QStringLiteral(" — fine");
    else if (m_player->paused())
        text += QStringLiteral(" — in pausa");
    m_band->setText(text);
    m_window->setWindowTitle(QStringLiteral("Calidra — ") + text);
}

void ReplayProgram::show() {
    // With a primary screen, its available area is set before maximizing. Without one, only the
    // maximize applies.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_window->setGeometry(screen->availableGeometry());
    m_window->showMaximized();
    updateCaption(); // the window's first showing titles it as the live console
}

void ReplayProgram::start() {
    m_player->start();
}

// On failure, the message goes to the terminal and Load's exit code is returned. Otherwise, the
// event loop's result is returned.
int RunReplay(ConsoleConfig config, const QString& nameOrId) {
    QString error;
    int code = 1;
    const auto program = ReplayProgram::Load(std::move(config), nameOrId, &error, &code);
    if (!program) {
        TerminalOutput::Error(QStringLiteral("Calidra: ") + error);
        return code;
    }
    program->show();
    program->start();
    return QApplication::exec();
}
