#pragma once

#include "http/HttpBodySource.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

// A response body already in memory (a page, a JSON document), handed out piece by piece.
class MemoryBody final : public HttpBodySource {
public:
    explicit MemoryBody(QByteArray bytes)
        : m_bytes(std::move(bytes)) {}

    std::uint64_t size() const override { return std::uint64_t(m_bytes.size()); }
    std::size_t read(char* into, std::size_t maxBytes) override {
        const std::size_t count = std::min(maxBytes, std::size_t(m_bytes.size()) - m_offset);
        std::memcpy(into, m_bytes.constData() + m_offset, count);
        m_offset += count;
        return count;
    }

private:
    QByteArray m_bytes;
    std::size_t m_offset = 0;
};
