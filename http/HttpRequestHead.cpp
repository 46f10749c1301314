/*
 * Parses a raw HTTP/1.x request head into an HttpRequestHead. It splits the head into lines,
 * checks the request line and every header name, and keeps only Content-Length, Transfer-Encoding,
 * Expect and Authorization. Any malformed line makes the whole parse give nothing rather than a
 * partial head.
 */
#include "http/HttpRequestHead.h"

#include <QList>

namespace {

// A method or header name must be a non-empty run of visible ASCII without separators: a space, a
// control byte or any byte outside ASCII rejects it.
bool isToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c <= ' ' || c >= 127 || c == ':' || c == '"' || c == '(' || c == ')' || c == ',' ||
            c == '/' || c == ';' || c == '<' || c == '=' || c == '>' || c == '?' || c == '@' ||
            c == '[' || c == '\\' || c == ']' || c == '{' || c == '}')
            return false;
    return true;
}

// Digits only: an empty text, a sign or a space gives nothing. "42" builds 0*10+4 = 4, then 4*10+2
// = 42; once saturated, the value stays UINT64_MAX.
std::optional<std::uint64_t> decimal(QByteArrayView text) {
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Past 18 digits the body is far beyond anything read here: kept as the largest length.
        value =
            value > 99'999'999'999'999'999ULL ? UINT64_MAX : value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

} // namespace

std::optional<HttpRequestHead> HttpRequestHead::parse(QByteArrayView head) {
    // Lines end in CR LF; a bare LF is taken too, as most servers do.
    QList<QByteArrayView> lines;
    // A final piece without an LF is still kept as a line.
    for (qsizetype start = 0; start < head.size();) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0)
            end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    // The blank line ending the head would otherwise be read as a header. An empty line in the
    // middle stays, and it fails the colon check below.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;

    const QByteArrayView requestLine = lines.first();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    // In "GET / HTTP/1.1" the first space is at 3 and the last at 5, giving the target "/". A
    // single space, a leading space or an empty target fails here.
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return std::nullopt;
    HttpRequestHead request;
    request.method = requestLine.first(firstSpace).toByteArray();
    request.target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1).toByteArray();
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    // Extra spaces, as in "GET a b HTTP/1.1", leave a space inside the target and are refused.
    if (!isToken(request.method) || request.target.contains(' ') ||
        !(version == "HTTP/1.1" || version == "HTTP/1.0"))
        return std::nullopt;

    std::optional<std::uint64_t> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or a name holding a space (as in "Host : x" or a folded line),
        // is refused.
        if (colon <= 0 || !isToken(line.first(colon)))
            return std::nullopt;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        // Repeated Content-Length fields pass only when they are equal.
        if (name == "content-length") {
            const std::optional<std::uint64_t> parsed = decimal(value);
            // Two different lengths leave the body's end unknown.
            if (!parsed || (length && *length != *parsed))
                return std::nullopt;
            length = parsed;
        } else if (name == "transfer-encoding") {
            // A later Transfer-Encoding, Expect or Authorization header replaces the earlier one:
            // the last occurrence wins.
            request.chunked = value.toLower().contains("chunked");
        } else if (name == "expect") {
            request.expectsContinue = value.toLower() == "100-continue";
        } else if (name == "authorization") {
            request.authorization = value;
        }
    }
    request.contentLength = length.value_or(0);
    return request;
}

QByteArray HttpRequestHead::path() const {
    const qsizetype question = target.indexOf('?');
    // Unlike the query value, the path is returned still percent-encoded.
    return question < 0 ? target : target.first(question);
}

std::optional<QByteArray> HttpRequestHead::query(QByteArrayView name) const {
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return std::nullopt;
    const QByteArrayView query = QByteArrayView(target).sliced(question + 1);
    for (qsizetype start = 0; start <= query.size();) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        const QByteArrayView pair = query.sliced(start, end - start);
        const qsizetype equals = pair.indexOf('=');
        const QByteArrayView key = equals < 0 ? pair : pair.first(equals);
        if (key == name) {
            QByteArray value = equals < 0 ? QByteArray() : pair.sliced(equals + 1).toByteArray();
            value.replace('+', ' ');
            return QByteArray::fromPercentEncoding(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}
