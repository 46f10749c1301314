#pragma once

#include <QtGlobal>
#include <string>

// A bare TCP client with a tiny receive window: it asks for the image, takes a first piece and
// then reads nothing, so the server's writes stall as they would behind a stuck device.
class RawClient final {
public:
    explicit RawClient(quint16 port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_socket >= 0; }
    bool send(const std::string& request);
    // Waits up to a few seconds for some response bytes; false when none came.
    bool receiveSome();
    // Hangs up at once, unread data and all.
    void close();

private:
    int m_socket = -1;
};
