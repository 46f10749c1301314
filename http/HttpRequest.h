#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The little of an HTTP request a guarded server's service needs: the method, the target as the
// client wrote it, the credentials it carries and who sent it. Headers not listed here are
// ignored (a Range among them).
struct HttpRequest {
    QByteArray method;
    QByteArray target;        // as received, percent-encoding and all
    QByteArray authorization; // the "Authorization" header's value, empty when absent
    QString peer;             // the client's address; plain IPv4 for an IPv4 client

    // The target's path without its query, percent-decoded ("/api/history" of
    // "/api/history?minutes=5"); an encoded NUL stays a NUL, so it matches no route.
    QByteArray path() const;
    // The percent-decoded value of the query parameter `name` ("+" read as a space); nothing when
    // it is absent.
    std::optional<QByteArray> query(QByteArrayView name) const;
};
