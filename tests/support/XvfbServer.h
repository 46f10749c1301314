#pragma once

#include <QProcess>
#include <QString>

// A private X server for a benchmark, the screen of a lab computer without a graphics driver
// (software rendering): Xvfb picks a free display itself and says which.
class XvfbServer final {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb at `width`×`height`; false, with errorText(), when it did not come up.
    bool start(int width, int height);
    QString display() const { return m_display; } // ":N"
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};
