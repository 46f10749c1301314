// An operator runs a whole two-phase procedure with phase 1b from the window, against the real
// simulator on loopback: parameters, name, start, the automatic 1b passage, the end and the stop.
#include "console/dialogs/TFPassword.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/dialogs/ModalAnswer.h"
#include "tests/support/EndsWithTest.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

class ProcedureWithSimulator : public ConsoleFixture {
protected:
    void SetUp() override {
        const quint16 simPort = TestSupport::FreeUdpPort();
        const quint16 consolePort = TestSupport::FreeUdpPort();
        config.devicePort = consolePort;
        config.deviceCommandPort = simPort;
        config.broadcastPort = simPort;
        config.watchdogInterval = std::chrono::hours(1);
        config.commandSpacing = 40ms;
        config.runDelay = 40ms;
        start({QStringLiteral("-1b")});
        endsWithTest(m_sim);
        ASSERT_TRUE(TestSupport::StartSimulator(m_sim, QStringLiteral(CALIDRA_SIM_BINARY), simPort,
                                                consolePort, 40));
        // Discovery finds the simulator, which names itself.
        ASSERT_TRUE(waitUntil([&] { return !session->registry().deviceMap().isEmpty(); }, 10s));
    }
    void TearDown() override {
        m_sim.kill();
        m_sim.waitForFinished();
        ConsoleFixture::TearDown();
    }

    QString status() { return find<QLabel>("lblStatus")->text(); }
    QStringList sentCommands() {
        QStringList sent;
        const QString log =
            readFile(QDir(config.documentsDir)
                         .filePath(QStringLiteral("Calidra/Prova 1b/") +
                                   config.now().toString(QStringLiteral("yyyyMMdd")) +
                                   QStringLiteral(".log")));
        for (const QString& line : log.split(QStringLiteral("\r\n")))
            if (!line.startsWith(QLatin1Char('#')) && !line.isEmpty())
                sent << line;
        return sent;
    }

    QProcess m_sim;
};

TEST_F(ProcedureWithSimulator, TwoPhasesWithPhase1bClickedThrough) {
    // Phase parameters: 3 min each (3 s at the simulator's pace: long enough that a stall of the
    // machine cannot carry the simulator through a whole phase between two status messages).
    find<QPushButton>("btnPhaseSettings")->click();
    for (const char* edit : {"teDTPH1", "teDTPH1b", "teDTPH2"})
        find<QTimeEdit>(edit)->setTime(QTime(0, 3, 0));
    find<QSpinBox>("sbSPPH1")->setValue(40);
    find<QSpinBox>("sbSPPH2")->setValue(45);
    find<QSpinBox>("sbSPPH1b")->setValue(42);
    find<QCheckBox>("chkPH1bEnabler")->setChecked(true);
    find<QPushButton>("btnDetailPH1OK")->click();
    find<QPushButton>("btnDetailPH2OK")->click();
    ASSERT_TRUE(waitUntil([&] {
        return find<QLabel>("lblP1_Duration")->text() == QStringLiteral("00:03:00") &&
               find<QLabel>("lblP2_Duration")->text() == QStringLiteral("00:03:00");
    })) << "the device reports the parameters it now holds";
    find<QPushButton>("btnDetailParametersNEWClose")->click();

    // Start: the name prompt, then "RUN".
    ModalAnswer answer([](QDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"));
        QTest::keyClicks(edit, QStringLiteral("Prova 1b"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(find<QPushButton>("btnSwitchON"), Qt::LeftButton);
    EXPECT_TRUE(answer.answered());
    ASSERT_TRUE(
        waitUntil([&] { return status().startsWith(QStringLiteral("IN ESECUZIONE")); }, 10s));

    // Phase 1, then the passage to 2 sends the device back to phase 1 with the 1b values once.
    ASSERT_TRUE(
        waitUntil([&] { return logMessages().contains(QStringLiteral("Passa a fase 1b")); }, 30s));
    EXPECT_FALSE(find<QCheckBox>("chkPH1bEnabler")->isChecked());
    ASSERT_TRUE(waitUntil([&] { return session->state().PhaseN() == 2; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QStringLiteral("FINE")); }, 30s));
    EXPECT_EQ(session->state().PhaseN(), 3);
    EXPECT_FALSE(find<QPushButton>("btnSwitchON")->isEnabled()) << "no new start in phase 3";

    // The end phase stops without a question; the name is emptied.
    QTest::mouseClick(find<QPushButton>("btnSwitchOFF"), Qt::LeftButton);
    EXPECT_TRUE(session->state().NomePreparazione().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("PRONTO"); }, 10s));

    const QStringList sent = sentCommands();
    const QStringList expectedOrder{QStringLiteral("PREP=Prova 1b"), QStringLiteral("RUN"),
                                    QStringLiteral("SPT1=42"), QStringLiteral("FASE=1"),
                                    QStringLiteral("D1=00180")};
    qsizetype at = 0;
    for (const QString& command : expectedOrder) {
        at = sent.indexOf(command, at);
        EXPECT_GE(at, 0) << qPrintable(command) << " in " << qPrintable(sent.join(u' '));
        if (at < 0)
            break;
    }
}

} // namespace
