#pragma once

#include <chrono>
#include <cstddef>

// What one connection of a guarded HTTP server may cost, in time and in memory. The defaults suit
// a device on the local network that asks for one thing and reads the answer as fast as it comes;
// tests shorten the times.
struct HttpLimits {
    static constexpr std::size_t kDefaultChunkBytes = 64 * 1024;
    static constexpr int kDefaultMaxConnections = 64;

    // From the accept to the blank line that ends the request head; once more for a request body.
    // A client trickling its request a byte at a time is cut here, however steady the trickle.
    std::chrono::milliseconds requestDeadline{std::chrono::seconds(3)};
    // Request line and headers together; a longer head closes the connection.
    std::size_t maxHeadBytes = 16 * 1024;
    // A request body is read (and dropped) before answering up to this size; a larger one is
    // refused with 413.
    std::size_t maxBodyBytes = 64 * 1024;
    // A response whose client takes nothing for this long is abandoned.
    std::chrono::milliseconds writeStallTimeout{std::chrono::seconds(10)};
    // Response body bytes read and queued per connection at most.
    std::size_t chunkBytes = kDefaultChunkBytes;
    // Connections open at once; the next clients wait in the system's accept queue.
    int maxConnections = kDefaultMaxConnections;
    // Threads serving the accepted connections; 0: one per processor core, at least two.
    int serverThreads = 0;
    // At most one refusal report per client address in this window.
    std::chrono::milliseconds refusalWindow{std::chrono::seconds(10)};
    // Addresses remembered for the refusal window; past this the longest-reported is forgotten.
    std::size_t maxRefusalAddresses = 1024;
};
