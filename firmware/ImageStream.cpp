#include "firmware/ImageStream.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

ImageStream::ImageStream(const QString& path) {
    // From UTF-16, so the path reaches the system in its own encoding on every platform.
    const std::filesystem::path file(path.toStdU16String());
    std::error_code error;
    // A folder or anything else that is not a plain file is no image.
    if (path.isEmpty() || !std::filesystem::is_regular_file(file, error)) {
        m_state = State::Missing;
        return;
    }
    // Unbuffered: every read goes to the file as it is now, straight into the caller's buffer.
    m_file.rdbuf()->pubsetbuf(nullptr, 0);
    m_file.open(file, std::ios::binary);
    if (!m_file.is_open()) {
        m_state = State::Unreadable;
        return;
    }
    // The size of the file as opened, not as it was when looked up by name.
    m_file.seekg(0, std::ios::end);
    const std::streamoff end = m_file.tellg();
    m_file.seekg(0, std::ios::beg);
    if (end < 0 || !m_file) {
        m_state = State::Unreadable;
        return;
    }
    m_size = static_cast<std::uint64_t>(end);
    // An empty file is no image either: served, the device would flash nothing.
    m_state = m_size == 0 ? State::Missing : State::Open;
}

std::size_t ImageStream::read(char* into, std::size_t maxBytes) {
    if (m_state != State::Open || m_position >= m_size || !m_file)
        return 0;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, m_size - m_position));
    m_file.read(into, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(m_file.gcount(), 0));
    if (got != wanted)
        return 0; // the file shrank under the download: what was announced cannot be kept
    m_position += got;
    return got;
}
