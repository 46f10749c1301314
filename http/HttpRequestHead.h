#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

// The little of an HTTP/1.x request head a guarded server needs: the method, the target, how long
// a body follows and the credentials it carries. Headers not listed here are ignored (a Range
// among them).
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;
    std::uint64_t contentLength = 0; // 0 when absent
    bool chunked = false;         // "Transfer-Encoding: chunked": the body ends with its last chunk
    bool expectsContinue = false; // "Expect: 100-continue": the client waits before its body
    QByteArray authorization;     // the "Authorization" header's value, empty when absent

    bool hasBody() const { return chunked || contentLength > 0; }

    // The target's path without its query ("/api/history" of "/api/history?minutes=5").
    QByteArray path() const;
    // The percent-decoded value of the query parameter `name`; nothing when it is absent.
    std::optional<QByteArray> query(QByteArrayView name) const;

    // `head` is everything up to and including the blank line. Nothing when it is no HTTP/1.x
    // request: a malformed request line or header, or a Content-Length that is no number.
    static std::optional<HttpRequestHead> parse(QByteArrayView head);
};
