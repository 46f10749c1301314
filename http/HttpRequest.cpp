/*
 * Reads a request target's path and its query parameters, splitting at the first '?' and
 * percent-decoding what it returns.
 */
#include "http/HttpRequest.h"

QByteArray HttpRequest::path() const {
    const qsizetype question = target.indexOf('?');
    return QByteArray::fromPercentEncoding(question < 0 ? target : target.first(question));
}

std::optional<QByteArray> HttpRequest::query(QByteArrayView name) const {
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return std::nullopt;
    const QByteArrayView query = QByteArrayView(target).sliced(question + 1);
    // Pairs are split at each '&' and keys are compared undecoded, so the first pair whose raw key
    // equals `name` wins. For "a=1&b=x+y%21", query("b") turns "+" into a space and gives "x y!".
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
