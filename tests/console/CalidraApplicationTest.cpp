// A failure escaping an event handler is reported, and the console goes on.
#include "console/CalidraApplication.h"

#include "core/Failure.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

// A receiver that counts each user-type event and then throws a Failure from inside event(), so
// the counter shows how many events reached it despite the throws.
class Throwing final : public QObject {
public:
    int handled = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            ++handled;
            throw Failure(QStringLiteral("guasto nel gestore"));
        }
        return QObject::event(event);
    }
};

// Two events are posted before processing, so handled reaching 2 shows the first throw did not
// stop delivery of the second; the captured standard error must also carry the failure's message.
TEST(CalidraApplicationTest, FailureInAHandlerDoesNotEndTheProgram) {
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    testing::internal::CaptureStderr();
    QCoreApplication::processEvents();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(target.handled, 2);
    EXPECT_NE(errors.find("guasto nel gestore"), std::string::npos);
}

} // namespace
