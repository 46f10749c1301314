// The console's window under a real X server, as on a lab computer: when the window goes away
// for any reason, the console does not live on invisible, holding the device port.
#include "LiveConsole.h"
#include "tests/support/XvfbServer.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// The console's main window on `display`, found by its caption; 0 when not (yet) there.
quint32 ConsoleWindow(const QString& display) {
    // Lists every window on `display` with xwininfo; if it does not finish within 5 s the window
    // counts as not found.
    QProcess tree;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tree.setProcessEnvironment(env);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000))
        return 0;
    // Matches a tree line that starts with a hex window id followed by a caption beginning
    // "Calidra " and a digit; the first such line wins.
    static const QRegularExpression line(QStringLiteral(R"(^\s*(0x[0-9a-f]+) "Calidra \d)"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLocal8Bit(tree.readAllStandardOutput()));
    // For example, `  0x1a00003 "Calidra 2` yields 0x1a00003, which is 27262979; a failed hex
    // parse also yields 0, which reads as not there.
    return match.hasMatch() ? match.captured(1).toUInt(nullptr, 16) : 0;
}

// The three ways the window is taken from the console: a polite close request, destroying the
// window, and killing the X client that owns it.
enum class Loss { CloseAsked, WindowDestroyed, ConnectionKilled };

// Interns `name` with only-if-exists off, so the atom is created if the server lacks it;
// XCB_ATOM_NONE comes back only when no reply arrives.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// What a window manager sends when the operator clicks the title bar's close button.
xcb_void_cookie_t AskToClose(xcb_connection_t* connection, quint32 window) {
    // Format 32 makes data32 the payload: the protocol atom, then the timestamp. With an empty
    // event mask, the X server delivers the event to the client that created the window, which is
    // the console.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    return xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                  reinterpret_cast<const char*>(&event));
}

// Another X client's request on the console's window.
bool OnWindow(const QString& display, quint32 window, Loss loss) {
    // Uses a connection of its own, so the request comes from another X client, as a window
    // manager's or a user's would.
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // A checked request is sent so that xcb_request_check waits for the server's verdict; the
    // function returns true only when the server reported no error. Killing the client by one of
    // its window ids ends the console's whole X connection.
    const xcb_void_cookie_t cookie = loss == Loss::CloseAsked ? AskToClose(connection, window)
                                     : loss == Loss::WindowDestroyed
                                         ? xcb_destroy_window_checked(connection, window)
                                         : xcb_kill_client_checked(connection, window);
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool done = error == nullptr;
    free(error);
    xcb_disconnect(connection);
    return done;
}

// Each Loss value becomes one instance of the test below.
class WindowLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(WindowLoss, EndsTheConsoleAndFreesTheDevicePort) {
    XvfbServer x;
    ASSERT_TRUE(x.start(1920, 1080)) << qPrintable(x.errorText());
    LiveConsole live;
    live.setDisplay(x.display());
    live.start();
    quint32 window = 0;
    // Polls until the window shows up; the lambda stores the id it found in `window`.
    ASSERT_TRUE(LiveConsole::waitUntil([&] { return (window = ConsoleWindow(x.display())) != 0; }));
    ASSERT_TRUE(LiveConsole::waitUntil([&] {
        return !live.readFile(live.devicesFile()).isEmpty();
    })) << "the console found the simulator";

    // The window is taken away only after the console is up and has talked to the simulator, so
    // its exit cannot be a failure at startup.
    ASSERT_TRUE(OnWindow(x.display(), window, GetParam()));
    // -2 is what the wait gives when the console is still running after 10 s.
    const int status = live.waitForConsoleExit(std::chrono::seconds(10));
    EXPECT_NE(status, -2) << "the console lived on without its window";
    // A killed X connection may end the console with an error status, so that case only has to
    // end.
    if (GetParam() != Loss::ConnectionKilled) {
        EXPECT_EQ(status, 0) << "closed like the operator closes it";
    }
    // The device port is free again for the next start.
    QUdpSocket probe;
    // Binding succeeds only if no process still holds the console's port.
    EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, live.consolePort()));
}

INSTANTIATE_TEST_SUITE_P(WindowLoss, WindowLoss,
                         ::testing::Values(Loss::CloseAsked, Loss::WindowDestroyed,
                                           Loss::ConnectionKilled),
                         [](const auto& info) {
                             // The names label the instances in test output; they must be unique
                             // and made only of letters, digits and underscores.
                             return info.param == Loss::CloseAsked ? std::string("CloseAsked")
                                    : info.param == Loss::WindowDestroyed ? std::string("Destroyed")
                                                                          : std::string("Killed");
                         });

} // namespace
