#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// What a guarded HTTP server refuses of a request head that libmicrohttpd 0.9 lets through,
// judged once the head is in: control characters in the target, a header name or value; bytes
// the library dropped from the head (after a NUL in the target or a header value, or a folded
// header line, which the library also rebuilds elsewhere); several differing Content-Length fields
// (compared as written, so lengths of any size compare right); a Transfer-Encoding other than
// "chunked" (a list ending in chunked is not implemented, anything else leaves the body's end
// unknown), several of them, or one beside a Content-Length.
class HttpRequestCheck final {
public:
    struct Part {
        const char* data = nullptr;
        std::size_t size = 0;
    };
    // The head as the library parsed it: every part points into its copy of the head, which
    // begins at `begin` and is `size` bytes long (request line to blank line); the library has
    // overwritten line ends, colons and separating spaces with NUL.
    struct Head {
        const char* begin = nullptr;
        std::size_t size = 0;
        Part method;
        Part target;   // where the target lies in the head (the library decodes it in place)
        Part received; // a copy of the target as received
        Part version;
        std::vector<std::pair<Part, Part>> fields; // names and values, in the order received
    };
    struct Verdict {
        int status = 0; // 0: acceptable; otherwise the answer (400 or 501)
        bool bodyFollows = false;
        bool chunked = false;
        std::uint64_t contentLength = 0;
    };

    HttpRequestCheck() = delete;

    static Verdict judge(const Head& head);
    // False when the request line's parts do not lie inside the head as described, so its bytes
    // cannot be checked (a library that lays its copy out otherwise). A header line the library
    // rebuilt elsewhere (a folded one) is refused by judge().
    static bool laidOutAsExpected(const Head& head);
};
