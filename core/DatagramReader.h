#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

// One datagram as the reader took it from the port: its bytes, who sent it (IPv4, host order)
// and when (milliseconds since the epoch, one reading per system call).
struct ReceivedDatagram {
    QByteArray bytes;
    quint32 senderIpv4 = 0;
    quint16 senderPort = 0;
    qint64 receivedAtMs = 0;
};

// A thread that only reads one UDP port: it takes what the system holds as fast as it arrives and
// keeps it in a bounded ring for the owner's thread, which takes it in batches at its own pace. The
// reader never waits for the owner, a lock or anything but the port, so a busy owner costs the
// system no datagram.
//
// When the owner falls so far behind that the ring is full, datagrams are dropped and counted, but
// never the newest status message ('#') nor the newest other datagram: those are held by the
// reader and put in the ring, in their order, as soon as it has room, so the owner always ends on
// the device's latest state. What the ring keeps it hands over in arrival order.
//
// Linux. The reader owns the descriptor it is given (non-blocking) and closes it when it ends.
class DatagramReader final {
public:
    static constexpr std::size_t kCapacity = 16384;           // datagrams; a power of two
    static constexpr qsizetype kByteBound = 16 * 1024 * 1024; // bytes held in the ring
    static constexpr qint64 kReceiveBuffer = 8192;            // a longer datagram is dropped unseen

    // Starts reading at once. Throws Failure when the thread's wake-up descriptors cannot be made.
    explicit DatagramReader(int descriptor, std::size_t capacity = kCapacity,
                            qsizetype byteBound = kByteBound);
    ~DatagramReader(); // the thread stopped and joined, the descriptor closed
    DatagramReader(const DatagramReader&) = delete;
    DatagramReader& operator=(const DatagramReader&) = delete;

    // The owner's side, from one thread.
    // Readable while datagrams wait for the owner (an eventfd; watch it with a socket notifier).
    int wakeDescriptor() const { return m_wake; }
    // Moves up to `most` datagrams, oldest first, to the end of `out`; returns how many. Asks to
    // be woken again when the ring is not emptied.
    std::size_t take(std::vector<ReceivedDatagram>& out, std::size_t most);
    // Datagrams dropped because the ring was full, since the start. Any thread.
    quint64 dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Slot {
        ReceivedDatagram datagram;
    };
    struct Held { // a datagram the full ring could not take yet
        ReceivedDatagram datagram;
        quint64 order = 0;
    };

    void run();
    bool push(ReceivedDatagram&& datagram); // false: the ring is full
    void keep(ReceivedDatagram&& datagram); // held for later; replaces (and drops) the last held
    bool pushHeld();                        // true when nothing is held any more
    void wakeOwner();

    const int m_descriptor;
    const std::size_t m_mask;
    const qsizetype m_byteBound;
    int m_wake = -1; // the owner's: readable while datagrams wait
    int m_stop = -1; // the reader's: readable when it must end
    std::vector<Slot> m_slots;
    alignas(64) std::atomic<std::size_t> m_head{0}; // next slot the owner takes
    alignas(64) std::atomic<std::size_t> m_tail{0}; // next slot the reader fills
    std::atomic<qsizetype> m_bytes{0};
    std::atomic<bool> m_wakeArmed{false}; // the owner has been woken and not yet taken
    std::atomic<quint64> m_dropped{0};
    // The reader's own.
    std::optional<Held> m_heldStatus;
    std::optional<Held> m_heldOther;
    quint64 m_order = 0;
    std::thread m_thread;
};
