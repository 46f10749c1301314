#pragma once

#include "http/HttpRequest.h"
#include "http/HttpResponse.h"

#include <QHostAddress>
#include <QString>
#include <cstdint>

// What a GuardedHttpServer serves: who may connect and what each request gets. Called on the
// server's threads, several at once.
class HttpService {
public:
    virtual ~HttpService() = default;

    // Asked once per connection as it is accepted, before a byte of it is read. `peer` is plain
    // IPv4 for an IPv4 client of a dual-stack socket. A refused connection is closed at once.
    virtual bool isAllowed(const QHostAddress& peer) const = 0;
    // A refusal worth reporting: at most one per address per refusal window; `unreported` refusals
    // of the same address came since its previous report.
    virtual void refused(const QString& peer, std::uint64_t unreported) = 0;
    // The answer to a complete, well-formed request (head and body read) from an allowed peer.
    virtual HttpResponse respond(const HttpRequest& request) = 0;
};
