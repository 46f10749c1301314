#include "http/HttpRequestCheck.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <algorithm>

namespace {

QByteArrayView view(const HttpRequestCheck::Part& part) {
    return QByteArrayView(part.data, qsizetype(part.size));
}

bool isToken(QByteArrayView text) {
    static constexpr QByteArrayView kSeparators = "\"(),/:;<=>?@[\\]{}";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 127 && !kSeparators.contains(c);
    });
}

bool isFieldValue(QByteArrayView text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 127;
    });
}

bool isTarget(QByteArrayView text) {
    return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 127;
    });
}

// An empty part may point anywhere (the library's own empty string): it covers no byte.
bool within(const HttpRequestCheck::Head& head, const HttpRequestCheck::Part& part) {
    return part.size == 0 ||
           (part.data >= head.begin && part.data + part.size <= head.begin + head.size);
}

// Every byte of the head lies in a part the library reported, or is one of the separators it
// leaves between them (line ends, colons, spaces, tabs, or the NUL it wrote over them). Anything
// else was content the library dropped: what followed a NUL inside a line, or a folded line.
bool nothingDropped(const HttpRequestCheck::Head& head) {
    std::vector<std::pair<std::size_t, std::size_t>> parts; // offset, size
    const auto add = [&](const HttpRequestCheck::Part& part) {
        if (part.size > 0)
            parts.emplace_back(std::size_t(part.data - head.begin), part.size);
    };
    add(head.method);
    add(head.target);
    add(head.version);
    for (const auto& [name, value] : head.fields) {
        add(name);
        add(value);
    }
    std::sort(parts.begin(), parts.end());
    static constexpr QByteArrayView kSeparators("\0\r\n\t :", 6);
    std::size_t at = 0;
    const auto separatorsUpTo = [&](std::size_t end) {
        for (; at < end; ++at)
            if (!kSeparators.contains(head.begin[at]))
                return false;
        return true;
    };
    for (const auto& [offset, size] : parts) {
        if (!separatorsUpTo(offset))
            return false;
        at = std::max(at, offset + size);
    }
    return separatorsUpTo(head.size);
}

bool isDecimal(QByteArrayView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool HttpRequestCheck::laidOutAsExpected(const Head& head) {
    return head.begin != nullptr && head.size > 0 && within(head, head.method) &&
           within(head, head.target) && within(head, head.version);
}

HttpRequestCheck::Verdict HttpRequestCheck::judge(const Head& head) {
    Verdict verdict;
    verdict.status = 400;
    if (!isToken(view(head.method)) || !isTarget(view(head.received)))
        return verdict;
    if (laidOutAsExpected(head)) {
        const bool fieldsInPlace =
            std::all_of(head.fields.begin(), head.fields.end(), [&head](const auto& field) {
                return within(head, field.first) && within(head, field.second);
            });
        if (!fieldsInPlace || !nothingDropped(head))
            return verdict;
    }
    QByteArray length;
    int lengths = 0;
    QByteArray coding;
    int codings = 0;
    for (const auto& [namePart, valuePart] : head.fields) {
        const QByteArrayView name = view(namePart);
        const QByteArrayView value = view(valuePart);
        if (!isToken(name) || !isFieldValue(value))
            return verdict;
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const QByteArray digits = value.trimmed().toByteArray();
            // Compared as written: two lengths that differ anywhere leave the body's end unknown.
            if (!isDecimal(digits) || (lengths > 0 && digits != length))
                return verdict;
            length = digits;
            ++lengths;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            coding = value.trimmed().toByteArray().toLower();
            ++codings;
        }
    }
    if (codings > 0) {
        if (codings > 1 || lengths > 0)
            return verdict;
        if (coding != "chunked") {
            // Codings the server does not undo; with chunked last the body's end is still known.
            const qsizetype comma = coding.lastIndexOf(',');
            if (comma >= 0 && coding.sliced(comma + 1).trimmed() == "chunked")
                verdict.status = 501;
            return verdict;
        }
        verdict.chunked = true;
        verdict.bodyFollows = true;
    } else if (lengths > 0) {
        bool ok = false;
        verdict.contentLength = length.toULongLong(&ok);
        if (!ok) // longer than any length: the library refuses it before this
            verdict.contentLength = UINT64_MAX;
        verdict.bodyFollows = verdict.contentLength > 0;
    }
    verdict.status = 0;
    return verdict;
}
