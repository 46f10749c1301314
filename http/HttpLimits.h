#pragma once

#include <chrono>
#include <cstddef>

// What one connection of a guarded HTTP server may cost, in time and in memory, and how many may
// be open. The defaults suit a device on the local network that asks for one thing and reads the
// answer as fast as it comes; tests shorten the times.
struct HttpLimits {
    static constexpr std::size_t kDefaultChunkBytes = 64 * 1024;
    static constexpr int kDefaultMaxConnections = 64;

    // From the accept to the blank line that ends the request head; once more for a request body.
    // A client trickling its request a byte at a time is cut here, however steady the trickle.
    std::chrono::milliseconds requestDeadline{std::chrono::seconds(3)};
    // The memory each connection has for its request head (libmicrohttpd's memory per
    // connection): a head of one long line may take nearly all of it, each header line costs some
    // bookkeeping besides. A longer head is answered 431 (414 for the request line) and closed.
    std::size_t maxHeadBytes = 16 * 1024;
    // A request body is read (and dropped) before answering up to this size; a larger one is
    // refused with 413.
    std::size_t maxBodyBytes = 64 * 1024;
    // A response whose client takes nothing for this long is abandoned (whole seconds for a
    // download, rounded up); an event stream is timed from the oldest byte its client has not
    // taken yet.
    std::chrono::milliseconds writeStallTimeout{std::chrono::seconds(10)};
    // Response body bytes read and queued per connection at most.
    std::size_t chunkBytes = kDefaultChunkBytes;
    // Connections open at once; the next clients wait in the system's accept queue.
    int maxConnections = kDefaultMaxConnections;
    // Connections of one client address served at once; 0: no such limit. As many again are
    // answered 503 once they have sent their request; past twice the limit a connection is
    // closed as it is accepted.
    int maxConnectionsPerAddress = 0;
    // Threads serving the connections; 0: one per processor core, at least two.
    int serverThreads = 0;
    // At most one refusal report per client address in this window.
    std::chrono::milliseconds refusalWindow{std::chrono::seconds(10)};
    // Addresses remembered for the refusal window; past this the longest-reported is forgotten.
    std::size_t maxRefusalAddresses = 1024;
};
