// A failure met while a datagram is handled (phase 1b's set point that cannot leave) opens its
// message box only once that handling is over: the box's event loop never runs inside the reading
// of the device port, which goes on while the box is open, and no datagram is lost or handled
// twice.
#include "tests/console/ConsoleFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

struct StatusLog final : IProcessListener {
    QStringList raw;
    void onProcessEvent(const ProcessEvent& e, const ProcessState&) override {
        if (const auto* status = e.as<Events::StatusDecoded>())
            raw << status->sample.raw;
    }
};

QByteArray Status(int phase, int tenths) {
    return QStringLiteral("#R %1 %2 110.0 00600 H1 0000")
        .arg(phase)
        .arg(tenths / 10.0, 5, 'f', 1, QLatin1Char('0'))
        .toLatin1();
}

TEST_F(ConsoleFixture, AFailureWhileADatagramIsHandledIsShownAfterItAndTheDeviceIsStillRead) {
    config.whoDelay = 1h;         // no greeting that could fail on its own
    config.deviceCommandPort = 0; // nothing can leave
    startWithKnownDevice({QStringLiteral("-1b")});
    StatusLog statuses;
    session->addListener(&statuses);
    const auto unlisten = qScopeGuard([&] { session->removeListener(&statuses); });
    deviceSpeaks();
    find<QCheckBox>("chkPH1bEnabler")->setChecked(true);
    find<QSpinBox>("sbSPPH1b")->setValue(75);
    find<QTimeEdit>("teDTPH1b")->setTime(QTime(0, 30, 0));

    // The box: noted with what the device state had decoded when it came, and closed once the
    // device has been heard while it stood open.
    int boxes = 0;
    int decodedWhenShown = -1;
    int lastSent = 0;
    bool heardWhileOpen = false;
    QElapsedTimer openFor;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (decodedWhenShown < 0) {
            openFor.start();
            ++boxes;
            decodedWhenShown = int(statuses.raw.size());
            for (int i = 1; i <= 120; ++i) // the device goes on talking
                device.send(Status(1, 300 + i), session->link().devicePort());
            lastSent = 300 + 120;
        }
        if (!statuses.raw.isEmpty() &&
            statuses.raw.last() == QString::fromLatin1(Status(1, lastSent))) {
            heardWhileOpen = true;
            box->accept();
        } else if (openFor.elapsed() > 5000) {
            box->accept(); // the device was not read while the box stood: give up, and fail
        }
    });
    watcher.start(10);

    ASSERT_TRUE(device.send(Status(1, 250), session->link().devicePort()));
    ASSERT_TRUE(device.send(Status(2, 251), session->link().devicePort())); // phase 1b is due
    ASSERT_TRUE(waitUntil([&] { return boxes == 1 && !QApplication::activeModalWidget(); }, 20s));
    EXPECT_TRUE(heardWhileOpen) << "the device port was not read while the box stood open";
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(decodedWhenShown, 1); // the phase 2 message's decoding ended with its failure

    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    QStringList expected{QString::fromLatin1(Status(1, 250))};
    for (int i = 1; i <= 120; ++i)
        expected << QString::fromLatin1(Status(1, 300 + i));
    EXPECT_EQ(statuses.raw, expected) << "every datagram once, in order";
}

} // namespace
