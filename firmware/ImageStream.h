#pragma once

#include <QString>
#include <cstdint>
#include <fstream>
#include <vector>

// The firmware image opened for one response and read in chunks of a fixed size, so memory stays
// bounded whatever the image's size. Opened anew per request: a replaced file is served as it is
// now. Used by one server thread at a time; plain standard streams, no Qt objects.
class ImageStream final {
public:
    enum class State { Open, Missing, Unreadable };

    ImageStream(const QString& path, std::size_t chunkSize);

    State state() const { return m_state; }
    std::uint64_t size() const { return m_size; }

    // Reads the next at most `maxBytes` (never more than the chunk size) from `offset`. Returns the
    // bytes read, or 0 when the file cannot be read there (it shrank or failed).
    std::size_t read(std::uint64_t offset, std::size_t maxBytes);
    const char* data() const { return m_buffer.data(); }

private:
    State m_state = State::Missing;
    std::ifstream m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0; // where the next plain read starts
    std::vector<char> m_buffer;
};
