#pragma once
// How the service reaches its MQTT broker: where, over TLS or not, and as whom. Filled from the
// configuration file's [Broker] section and the command line (ServiceConfig.h), used by the broker
// client (MosquittoBroker.h).

#include <chrono>
#include <cstdint>
#include <string>

struct BrokerSettings {
    std::string Host = "127.0.0.1";
    std::uint16_t Port = 1883;
    bool Tls = false;          // mqtts://: the broker's certificate and host name are checked
    std::string CaFile;        // the authorities the broker's certificate is checked against; empty: the system's
    std::string CertFile;      // the client's own certificate and key, for brokers that ask for one
    std::string KeyFile;
    std::string User;          // empty: no login
    std::string Password;      // read from the password file, never given as an argument
    std::string ClientId;      // empty: cnc-timer-link-<host name>
    std::chrono::seconds Keepalive{30};
    bool operator==(const BrokerSettings&) const = default;
};
