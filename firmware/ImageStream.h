#pragma once

#include "http/HttpBodySource.h"

#include <QString>
#include <cstdint>
#include <fstream>

// The firmware image opened for one response and read front to back in pieces, so memory stays
// bounded whatever the image's size. Opened anew per request: a replaced file is served as it is
// now. A path that names no plain file, or an empty one, is Missing. Plain standard streams, no Qt
// objects.
class ImageStream final : public HttpBodySource {
public:
    enum class State { Open, Missing, Unreadable };

    explicit ImageStream(const QString& path);

    State state() const { return m_state; }
    std::uint64_t size() const override { return m_size; }
    // 0 when the file cannot be read any further (it shrank or failed).
    std::size_t read(char* into, std::size_t maxBytes) override;

private:
    State m_state = State::Missing;
    std::ifstream m_file;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};
