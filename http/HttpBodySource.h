#pragma once

#include <cstddef>
#include <cstdint>

// Where a response body comes from, read piece by piece as the client takes it, so no body is
// ever held whole. Used on the server's thread only.
class HttpBodySource {
public:
    virtual ~HttpBodySource() = default;

    // The body's length, announced as Content-Length before the first byte.
    virtual std::uint64_t size() const = 0;
    // Copies the next at most `maxBytes` into `into` and returns how many; 0 when the source cannot
    // go on before its announced end (the response is then abandoned).
    virtual std::size_t read(char* into, std::size_t maxBytes) = 0;
};
