#pragma once
// What a broker set up as integrators do asks of its clients, made by the test in a folder of its
// own: a certificate authority, the broker's certificate for "localhost" and a client
// certificate (the openssl command), and a password file (mosquitto_passwd).

#include "ChildProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

class BrokerCredentials {
public:
    static inline const std::string User = "cnc";
    static inline const std::string Password = "s3cret line";

    BrokerCredentials()
    {
        Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test shop CA",
             "-keyout", File("ca.key"), "-out", File("ca.pem")});
        Issue("server", "/CN=localhost", "subjectAltName=DNS:localhost");
        Issue("client", "/CN=cnc-timer-link", "extendedKeyUsage=clientAuth");
        Run({"/usr/bin/mosquitto_passwd", "-b", "-c", File("passwords"), User, Password});
        folder_.writeFile("password", Password + "\n");
        ::chmod(File("password").c_str(), 0600);
    }

    std::string File(const std::string& name) const { return folder_.file(name); }

    // mosquitto's listener lines: TLS with this authority, client certificates required.
    std::string TlsListener() const
    {
        return "cafile " + File("ca.pem") + "\ncertfile " + File("server.pem") + "\nkeyfile " + File("server.key") +
               "\nrequire_certificate true\n";
    }
    // mosquitto's lines for logins from the password file only.
    std::string LoginRequired() const { return "allow_anonymous false\npassword_file " + File("passwords") + "\n"; }

private:
    static void Run(const std::vector<std::string>& command)
    {
        std::vector<std::string> arguments = command;
        if (!arguments.front().starts_with('/'))
            arguments.front() = "/usr/bin/" + arguments.front();
        ChildProcess process(arguments);
        const auto status = process.waitForExit(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << command.front() << " failed";
    }

    // name.pem and name.key, signed by the authority.
    void Issue(const std::string& name, const std::string& subject, const std::string& extension)
    {
        folder_.writeFile(name + ".ext", extension + "\n");
        Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", File(name + ".key"),
             "-out", File(name + ".csr")});
        Run({"openssl", "x509", "-req", "-days", "2", "-in", File(name + ".csr"), "-CA", File("ca.pem"), "-CAkey",
             File("ca.key"), "-CAcreateserial", "-extfile", File(name + ".ext"), "-out", File(name + ".pem")});
    }

    TempFolder folder_;
};
