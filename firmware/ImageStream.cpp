#include "firmware/ImageStream.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

ImageStream::ImageStream(const QString& path, std::size_t chunkSize) {
    // From UTF-16, so the path reaches the system in its own encoding on every platform.
    const std::filesystem::path file(path.toStdU16String());
    std::error_code error;
    // A folder or anything else that is not a plain file is no image.
    if (path.isEmpty() || !std::filesystem::is_regular_file(file, error)) {
        m_state = State::Missing;
        return;
    }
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
    m_buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, m_size)));
    m_state = State::Open;
}

std::size_t ImageStream::read(std::uint64_t offset, std::size_t maxBytes) {
    if (m_state != State::Open || offset >= m_size)
        return 0;
    if (offset != m_position) {
        m_file.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        m_position = offset;
    }
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>({maxBytes, m_buffer.size(), m_size - offset}));
    m_file.read(m_buffer.data(), static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(m_file.gcount(), 0));
    if (got != wanted) {
        m_file.clear();
        m_position = std::numeric_limits<std::uint64_t>::max(); // seek before any further read
        return 0;
    }
    m_position += got;
    return got;
}
