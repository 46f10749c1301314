#pragma once

#include <QtGlobal>
#include <chrono>
#include <string>

// One TCP connection to the server on loopback driven by hand, closed when it goes out of scope.
// Its source may be any loopback address (127.0.0.2 and so on), so one computer plays the device
// and a stranger at once.
class RawConnection final {
public:
    // `receiveBuffer` > 0 keeps the system from taking much of the response on our behalf.
    explicit RawConnection(quint16 port, const char* source = "127.0.0.1", int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string& bytes);
    // Up to `most` bytes, blocking until some arrive (at most 10 s); empty at the end of the
    // stream, on a reset or a timeout.
    std::string receive(std::size_t most = 4096);
    std::string receiveAll();
    // Whether the server ends the connection (end of stream or reset) within `wait`, any response
    // bytes before that dropped into `received` when given.
    bool closedWithin(std::chrono::milliseconds wait, std::string* received = nullptr);
    void close();

private:
    int m_socket = -1;
    bool m_connected = false;
};
