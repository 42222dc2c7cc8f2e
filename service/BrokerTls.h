#pragma once
// The TLS side of the broker connection: an OpenSSL context that checks the broker's certificate
// against the given authorities (the system's when none is given) and against the broker's name
// as configured, and that offers the client's own certificate when one is given.
//
// The broker client connects to a numeric address it looked up itself (NameResolver.h), so the
// context, not the client library, holds the name: it is what the certificate must be issued for
// and what the handshake names as the server (SNI), an IP address being checked as such.

#include "BrokerSettings.h"

#include <string>

struct ssl_ctx_st;
struct ssl_st;
struct x509_store_ctx_st;

class BrokerTls {
public:
    // Throws std::runtime_error naming the file that cannot be used and why, a key file group or
    // others may read included.
    explicit BrokerTls(const BrokerSettings& settings);
    ~BrokerTls();
    BrokerTls(const BrokerTls&) = delete;
    BrokerTls& operator=(const BrokerTls&) = delete;

    ssl_ctx_st* Context() const { return context_; }
    // Why the broker's certificate was refused since the last call ("hostname mismatch"); empty
    // when it was not.
    std::string TakeRefusal();

private:
    void Configure(const BrokerSettings& settings);
    static int CheckCertificate(int preverified, x509_store_ctx_st* store);
    static void NameTheServer(const ssl_st* connection, int where, int result);

    ssl_ctx_st* context_ = nullptr;
    std::string serverName_;  // empty for a numeric address, which the handshake does not name
    std::string refusal_;
};
