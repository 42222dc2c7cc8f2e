#pragma once
// An HTTP server on the service's event loop: libmicrohttpd (Debian's libmicrohttpd-dev) in its
// epoll mode, no thread of its own and none per request. The loop watches the library's epoll
// descriptor and runs it when that is ready and when its next timeout falls due; everything the
// handler does runs on the loop's thread, as all the service's work does.
//
// A request is handed over whole (its body read up to a bound); the handler answers at once, after
// a delay (a failed login: the loop answers it later, never sleeping), when work done off the
// loop hands its answer in (a password checked), or opens an event stream
// (text/event-stream) that gets everything Broadcast() sends from then on. A stream whose client
// does not read is dropped once its unsent text passes a bound: its page connects anew and is
// sent the whole state again. Requests the library finds malformed it answers itself (400), as it
// does a request line or header past its memory bound (414, 431).

#include "EventLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

struct HttpRequest {
    std::string Method;
    std::string Path;       // as the library decoded it, without the query
    std::string RawTarget;  // the request target as sent, encoded, query included
    std::map<std::string, std::string> Query;
    std::map<std::string, std::string> Headers;  // names in lower case
    std::map<std::string, std::string> Cookies;
    std::string Body;
    std::string Client;  // the peer's numeric address
    bool Tls = false;

    std::string Header(const std::string& lowerCaseName) const;
};

struct HttpResponse {
    unsigned Status = 200;
    std::string ContentType = "application/json";
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
};

// Answered once the delay has passed, by the loop.
struct HttpDelayed {
    std::chrono::milliseconds Delay{0};
    HttpResponse Response;
};

// An event stream opened with First; every Broadcast() follows. Shared: pages that open together
// (every screen of the hall after a restart) are sent one copy of the whole board, not one each.
struct HttpStream {
    std::shared_ptr<const std::string> First;
};

// Answered when work done elsewhere (a password checked off the loop) hands its answer, on the
// loop, to the function Start is given; an answer handed after the server has gone is dropped.
struct HttpLater {
    std::function<void(std::function<void(HttpDelayed)> answer)> Start;
};

using HttpAnswer = std::variant<HttpResponse, HttpDelayed, HttpStream, HttpLater>;

struct HttpServerSettings {
    std::string Address = "127.0.0.1";  // numeric IPv4 or IPv6
    std::uint16_t Port = 0;              // 0: any free one (Port() tells)
    std::string CertificatePem;          // both given: HTTPS
    std::string KeyPem;
    std::size_t BodyBytes = 64 * 1024;    // a larger body is answered 413
    std::size_t TargetBytes = 8 * 1024;   // a longer request target is answered 414
    std::size_t StreamBacklogBytes = 4 * 1024 * 1024;  // unsent text of a stream before it is dropped
    std::size_t Connections = 1000;
};

class HttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;
    using Log = std::function<void(const std::string& line)>;

    // Listens at once; throws std::runtime_error naming the address and port when it cannot.
    HttpServer(EventLoop& loop, const HttpServerSettings& settings, Handler handler, Log log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t Port() const { return port_; }
    bool Tls() const { return tls_; }
    // Sends text to every open event stream.
    void Broadcast(const std::string& text);
    std::size_t StreamCount() const { return streams_.size(); }

    // Whether this build of the library can serve HTTPS.
    static bool TlsSupported();

    struct Exchange;  // one request as it is read and answered
    struct Stream;
    // A stream the library has closed.
    void Forget(Stream* stream);

private:
    friend struct HttpLibraryCalls;  // the library's calls into the server
    int Answer(MHD_Connection* connection, Exchange& exchange, HttpRequest request);
    // For a connection suspended: answers it once the delay has passed.
    void AnswerAfter(MHD_Connection* connection, Exchange& exchange, HttpDelayed delayed);
    int Queue(MHD_Connection* connection, const HttpResponse& response);
    int OpenStream(MHD_Connection* connection, const HttpStream& stream);
    // Runs the library and sets the loop's timer by its next timeout.
    void RunDaemon();
    void Schedule();
    void RunSoon();

    EventLoop& loop_;
    HttpServerSettings settings_;
    Handler handler_;
    Log log_;
    MHD_Daemon* daemon_ = nullptr;
    int epoll_ = -1;
    std::uint16_t port_ = 0;
    bool tls_ = false;
    std::optional<EventLoop::TimerId> timer_;
    std::set<Stream*> streams_;
    std::set<EventLoop::TimerId> delays_;
    std::set<MHD_Connection*> waiting_;  // suspended until their answer comes
    std::shared_ptr<char> alive_ = std::make_shared<char>();  // for answers handed in later
};
