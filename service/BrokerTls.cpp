/*
 * Builds the OpenSSL context for the broker connection and answers its two callbacks. The
 * constructor decides whether the host is a name or an address, and Configure sets the checks, the
 * authorities and the client's certificate on the context. During a handshake NameTheServer sets
 * the name to send and CheckCertificate notes why a certificate was refused, until TakeRefusal
 * collects it. The callbacks are static and find their object through the pointer stored in the
 * context.
 */
#include "BrokerTls.h"

#include "SecretFile.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

bool IsNumericAddress(const std::string& host)
{
    // An in6_addr has 16 bytes, enough for the 4 of an IPv4 address too; only the result of the
    // parsing counts.
    in6_addr unused{};
    return ::inet_pton(AF_INET, host.c_str(), &unused) == 1 || ::inet_pton(AF_INET6, host.c_str(), &unused) == 1;
}

// The newest OpenSSL error in words, the queue emptied.
std::string LastOpenSslError()
{
    // The code is read before the queue is emptied; emptying it keeps an old error from being
    // reported for a later failure.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "unknown error";
}

void Require(bool done, std::string what)
{
    if (done)
        return;
    what += ": ";
    what += LastOpenSslError();
    throw std::runtime_error(what);
}

void RequireSecretKey(const std::string& file)
{
    // The constructor promises std::runtime_error, so a refused key file is turned into one that
    // also names its role.
    try {
        RequireSecretFile(file);
    } catch (const std::invalid_argument& refused) {
        throw std::runtime_error("broker key file " + file + ": " + refused.what());
    }
}

BrokerTls& Owner(const SSL* connection)
{
    // Valid only for connections made from a context that Configure has set up, as it stores the
    // pointer read here.
    return *static_cast<BrokerTls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(connection)));
}

} // namespace

BrokerTls::BrokerTls(const BrokerSettings& settings)
    : serverName_(IsNumericAddress(settings.Host) ? "" : settings.Host)
{
    context_ = SSL_CTX_new(TLS_client_method());
    Require(context_ != nullptr, "cannot make a TLS context");
    // A constructor that throws runs no destructor: the context goes here then.
    try {
        Configure(settings);
    } catch (...) {
        SSL_CTX_free(context_);
        throw;
    }
}

void BrokerTls::Configure(const BrokerSettings& settings)
{
    // The context keeps the bare address of this object, so the object must stay where it is while
    // connections use the context; the deleted copy operations see to that.
    SSL_CTX_set_app_data(context_, this);
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, CheckCertificate);
    SSL_CTX_set_info_callback(context_, NameTheServer);
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context_);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // An address is compared with the certificate's IP entries, a name with its host names. The
    // length 0 tells OpenSSL to measure the name itself.
    Require(serverName_.empty() ? X509_VERIFY_PARAM_set1_ip_asc(check, settings.Host.c_str()) == 1
                                : X509_VERIFY_PARAM_set1_host(check, settings.Host.c_str(), 0) == 1,
            "cannot check the broker's certificate for " + settings.Host);
    if (settings.CaFile.empty())
        Require(SSL_CTX_set_default_verify_paths(context_) == 1, "cannot load the system's certificate authorities");
    else
        Require(SSL_CTX_load_verify_locations(context_, settings.CaFile.c_str(), nullptr) == 1,
                "broker CA file " + settings.CaFile);
    // Without a certificate file the client offers none, and KeyFile is not looked at.
    if (settings.CertFile.empty())
        return;
    Require(SSL_CTX_use_certificate_chain_file(context_, settings.CertFile.c_str()) == 1,
            "broker certificate file " + settings.CertFile);
    RequireSecretKey(settings.KeyFile);
    Require(SSL_CTX_use_PrivateKey_file(context_, settings.KeyFile.c_str(), SSL_FILETYPE_PEM) == 1,
            "broker key file " + settings.KeyFile);
    Require(SSL_CTX_check_private_key(context_) == 1,
            "broker key file " + settings.KeyFile + " does not belong to " + settings.CertFile);
}

BrokerTls::~BrokerTls()
{
    SSL_CTX_free(context_);
}

std::string BrokerTls::TakeRefusal()
{
    // Leaves the text empty, so that the next failed handshake can record its own cause.
    return std::exchange(refusal_, {});
}

// OpenSSL's own checks, the host name's included, have run: only the first refusal is kept, as
// it is the cause of the others.
int BrokerTls::CheckCertificate(int preverified, X509_STORE_CTX* store)
{
    if (preverified)
        return 1;
    const auto* connection =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    BrokerTls& owner = Owner(connection);
    if (owner.refusal_.empty())
        owner.refusal_ = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    // Returning 0 ends the verification and with it the handshake.
    return 0;
}

// The client library names the server by the address it was given; before the first message of
// the handshake is made, the name goes back to the broker's.
void BrokerTls::NameTheServer(const SSL* connection, int where, int)
{
    // OpenSSL calls this for many events, where being a set of bits; only the start of a handshake
    // matters.
    if ((where & SSL_CB_HANDSHAKE_START) == 0)
        return;
    const std::string& name = Owner(connection).serverName_;
    // A null name clears the one set before, so for a numeric host no server name is sent.
    const char* const serverName = name.empty() ? nullptr : name.c_str();
    SSL_set_tlsext_host_name(const_cast<SSL*>(connection), serverName);
}
