#include "console/ReplayProgram.h"

#include "app/ConsoleSession.h"
#include "console/TFMain.h"
#include "core/Conversions.h"
#include "core/TerminalOutput.h"
#include "record/RecordReader.h"
#include "record/RecordSchema.h"
#include "record/ReplayPlayer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <cstdio>

namespace {

// Keys 1/2/3 and space anywhere in the window steer the replay.
class ReplayKeys final : public QObject {
public:
    ReplayKeys(ReplayPlayer& player, QObject* parent)
        : QObject(parent)
        , m_player(player) {}

protected:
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

QString Caption(const PreparationSummary& preparation, const ReplayPlayer& player) {
    QString caption = QStringLiteral("Calidra — Riproduzione: ") + preparation.displayName() +
                      QStringLiteral(" ×%1").arg(player.speed());
    if (player.atEnd())
        caption += QStringLiteral(" (fine)");
    else if (player.paused())
        caption += QStringLiteral(" (in pausa)");
    return caption;
}

} // namespace

int RunReplay(ConsoleConfig config, const QString& nameOrId) {
    config.replay = true;
    config.record = false;
    std::optional<PreparationSummary> preparation;
    std::vector<SampleRow> samples;
    {
        const RecordReader reader(RecordSchema::DatabasePath(config.documentsDirOrDefault()));
        if (!reader.isOpen()) {
            TerminalOutput::Error(QStringLiteral("Calidra: registro non leggibile: ") +
                                  reader.error());
            return 1;
        }
        preparation = reader.find(nameOrId);
        if (!preparation) {
            TerminalOutput::Error(QStringLiteral("Calidra: preparazione non trovata: ") + nameOrId);
            return 2;
        }
        samples = reader.samples(preparation->id);
    }

    ConsoleSession session(config, {});
    TFMain window(session);
    window.prepareStartUp();
    session.state().StoreNomePreparazione(
        preparation->kind == PreparationKind::Named ? preparation->name : QString());
    session.state().SetDuration1(Seconds2Time(preparation->duration1));
    session.state().SetSetPoint1(preparation->setPoint1);
    session.state().SetDuration2(Seconds2Time(preparation->duration2));
    session.state().SetSetPoint2(preparation->setPoint2);

    ReplayPlayer player(std::move(samples),
                        [&session](const QString& raw) { session.state().SettxtUDP(raw); });
    auto* keys = new ReplayKeys(player, &window);
    qApp->installEventFilter(keys);
    auto caption = [&] { window.setWindowTitle(Caption(*preparation, player)); };
    QObject::connect(&player, &ReplayPlayer::stateChanged, &window, caption);
    caption();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    player.start();
    return QApplication::exec();
}
