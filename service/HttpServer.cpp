/*
 * Serves HTTP and HTTPS with libmicrohttpd on the event loop, without a thread of its own: the
 * loop watches the library's epoll descriptor, and a loop timer stands in for its timeout. A
 * request is gathered in an Exchange over several calls of Access(), then Answer() hands it to the
 * handler, whose result is sent at once, after a delay, or as an event stream. Connections with
 * nothing to send yet are suspended. Whoever resumes one must also see that the library runs
 * again, which RunSoon() does.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <microhttpd.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/socket.h>

// One request from its first line to its answer: the library hands it back at every call for it.
struct HttpServer::Exchange {
    // As it came in the request line, query included; its length is what the limit is checked
    // against.
    std::string RawTarget;
    bool HeadersSeen = false;
    bool TooLarge = false;
    std::string Body;
    std::optional<HttpResponse> Due;  // a delayed answer whose time has come
};

// An open event stream: what it has yet to send, and whether it waits, suspended, for more.
struct HttpServer::Stream {
    // Null once the server is being destroyed, so that CloseStream() leaves its set of streams
    // alone.
    HttpServer* Server;
    MHD_Connection* Connection;
    std::shared_ptr<const std::string> First;  // until sent
    std::size_t FirstSent = 0;
    std::string Pending;  // what Broadcast() gave since
    // How much of Pending is already sent; those bytes stay in front until all of it is.
    std::size_t Sent = 0;
    bool Suspended = false;
    bool Dropped = false;
};

namespace {

std::string Lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Called by the library for each value. Of a repeated key the first value stays, as emplace does
// not overwrite, and a key without a value gets an empty one. Header names are lowered because
// HTTP ignores their case.
template <bool LowerKeys>
MHD_Result Collect(void* map, MHD_ValueKind, const char* key, const char* value)
{
    auto& values = *static_cast<std::map<std::string, std::string>*>(map);
    values.emplace(LowerKeys ? Lower(key) : std::string(key), value ? value : "");
    return MHD_YES;
}

std::string ClientAddress(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return "";
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// The error goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
HttpResponse JsonError(unsigned status, const std::string& error)
{
    return {status, "application/json", "{\"error\":\"" + error + "\"}", {}};
}

// Runs when the request line has arrived, before Access(). What it returns becomes the request's
// state, which is why Access() can use the state without a check; EndExchange() deletes it.
void* StartExchange(void*, const char* uri, MHD_Connection*)
{
    auto* exchange = new HttpServer::Exchange;
    exchange->RawTarget = uri ? uri : "";
    return exchange;
}

void EndExchange(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    delete static_cast<HttpServer::Exchange*>(*state);
    *state = nullptr;
}

// The first argument is the server's log function, not the server. A message is cut at 511
// characters and loses its line end.
void LogFromLibrary(void* server, const char* format, va_list arguments)
{
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    (*static_cast<HttpServer::Log*>(server))("board: " + text);
}

} // namespace

// The name must be given in lower case, as Collect() stored it; a missing header and an empty one
// look the same.
std::string HttpRequest::Header(const std::string& lowerCaseName) const
{
    const auto found = Headers.find(lowerCaseName);
    return found == Headers.end() ? "" : found->second;
}

struct HttpLibraryCalls {
    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                             const char* uploadData, std::size_t* uploadSize, void** state);
};

bool HttpServer::TlsSupported()
{
    return MHD_is_feature_supported(MHD_FEATURE_TLS) == MHD_YES;
}

HttpServer::HttpServer(EventLoop& loop, const HttpServerSettings& settings, Handler handler, Log log)
    : loop_(loop), settings_(settings), handler_(std::move(handler)), log_(std::move(log))
{
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    // No flag here asks for a polling thread, so the library works only inside MHD_run().
    // Suspending has to be allowed for at the start, as late answers and idle streams rely on it.
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (::inet_pton(AF_INET, settings.Address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(settings.Port);
        address = reinterpret_cast<const sockaddr*>(&v4);
    } else if (::inet_pton(AF_INET6, settings.Address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(settings.Port);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("board: " + settings.Address + " is no numeric address");
    }
    tls_ = !settings.CertificatePem.empty() && !settings.KeyPem.empty();
    if (tls_)
        flags |= MHD_USE_TLS;
    // The socket address is a local of this constructor, which is enough because the library binds
    // while it starts. The inactivity timeout is in seconds and does not run for suspended
    // connections.
    std::vector<MHD_OptionItem> options{
        {MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(address)},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&StartExchange), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&EndExchange), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(settings.Connections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, 60, nullptr},
        {MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr},
    };
    if (tls_) {
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(settings_.KeyPem.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(settings_.CertificatePem.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The logger comes first so that complaints about the later options reach it too. The port
    // argument of 0 has no effect, as the socket address carries the port.
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpLibraryCalls::Access, this,
                               MHD_OPTION_EXTERNAL_LOGGER, &LogFromLibrary, &log_, MHD_OPTION_ARRAY, options.data(),
                               MHD_OPTION_END);
    if (!daemon_)
        throw std::runtime_error("board: cannot listen on " + settings.Address + " port " + std::to_string(settings.Port) +
                                 ": " + std::strerror(errno));
    // This one descriptor covers the listening socket and the connections, so a single watch is
    // enough.
    epoll_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd;
    // Asked of the library because a configured port of 0 lets the system choose one.
    port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
    loop_.Watch(epoll_, EPOLLIN, [this](std::uint32_t) { RunDaemon(); });
    Schedule();
}

HttpServer::~HttpServer()
{
    // The loop's callbacks go first, since each of them would use the daemon that is stopped
    // below.
    loop_.Unwatch(epoll_);
    if (timer_)
        loop_.Cancel(*timer_);
    for (const EventLoop::TimerId delay : delays_)
        loop_.Cancel(delay);
    // The library closes only connections it runs: the waiting ones are resumed to be closed.
    for (MHD_Connection* connection : waiting_)
        MHD_resume_connection(connection);
    // Dropped keeps a resumed stream from suspending itself again. Without its Server,
    // CloseStream() only deletes it when the daemon stops.
    for (Stream* stream : streams_) {
        stream->Dropped = true;
        stream->Server = nullptr;
        if (stream->Suspended)
            MHD_resume_connection(stream->Connection);
    }
    MHD_stop_daemon(daemon_);
}

void HttpServer::Broadcast(const std::string& text)
{
    for (Stream* stream : streams_) {
        if (stream->Dropped)
            continue;
        stream->Pending += text;
        // Only unsent bytes count: with 70000 pending and 10000 sent, 60000 are held against the
        // limit. A client that reads too slowly is cut off rather than left to fill the memory.
        if (stream->Pending.size() - stream->Sent > settings_.StreamBacklogBytes) {
            stream->Dropped = true;
            // The swap gives the memory back, which clear() need not do. Sent may now lie past the
            // end, but ReadStream() looks at Dropped before it uses either.
            std::string().swap(stream->Pending);
        }
        // A dropped stream is resumed too, as only its next read can end it. The flag is cleared
        // first, so that one suspension is resumed once.
        if (stream->Suspended) {
            stream->Suspended = false;
            MHD_resume_connection(stream->Connection);
        }
    }
    RunSoon();
}

MHD_Result HttpLibraryCalls::Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                                    const char*, const char* uploadData, std::size_t* uploadSize, void** state)
{
    auto& server = *static_cast<HttpServer*>(self);
    auto& exchange = *static_cast<HttpServer::Exchange*>(*state);
    // After a resume the library calls again for the same request. Without this test first, the
    // handler would be run a second time.
    if (exchange.Due)
        return static_cast<MHD_Result>(server.Queue(connection, *exchange.Due));
    // The first call brings only the headers; returning without an answer lets the body come in.
    if (!exchange.HeadersSeen) {
        exchange.HeadersSeen = true;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        // With a limit of 1000 and 900 bytes held, a piece of 200 is left out and marks the
        // request. The mark stays even if a later, smaller piece fits, so a body with a gap never
        // reaches the handler.
        if (exchange.Body.size() + *uploadSize > server.settings_.BodyBytes)
            exchange.TooLarge = true;
        else
            exchange.Body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    HttpRequest request;
    request.Method = method;
    request.Path = url;
    return static_cast<MHD_Result>(server.Answer(connection, exchange, std::move(request)));
}

int HttpServer::Answer(MHD_Connection* connection, Exchange& exchange, HttpRequest request)
{
    if (exchange.TooLarge)
        return Queue(connection, JsonError(413, "the request's body is too large"));
    if (exchange.RawTarget.size() > settings_.TargetBytes)
        return Queue(connection, JsonError(414, "the request's address is too long"));
    request.RawTarget = exchange.RawTarget;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &Collect<false>, &request.Query);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &Collect<true>, &request.Headers);
    MHD_get_connection_values(connection, MHD_COOKIE_KIND, &Collect<false>, &request.Cookies);
    // Moved out, which is fine because the handler is called once for a request.
    request.Body = std::move(exchange.Body);
    request.Client = ClientAddress(connection);
    request.Tls = tls_;
    HttpAnswer answer = handler_(request);
    if (const auto* now = std::get_if<HttpResponse>(&answer))
        return Queue(connection, *now);
    if (const auto* stream = std::get_if<HttpStream>(&answer))
        return OpenStream(connection, *stream);
    // Suspended before Start() is called, so that an answer given from within Start() already
    // finds the connection waiting. While it is suspended the library does not end the request,
    // which keeps connection and exchange valid for the callbacks.
    MHD_suspend_connection(connection);
    waiting_.insert(connection);
    if (auto* delayed = std::get_if<HttpDelayed>(&answer)) {
        AnswerAfter(connection, exchange, std::move(*delayed));
        return MHD_YES;
    }
    // The callback may outlive the server, hence the weak pointer. It has to be called on the
    // loop's thread, since AnswerAfter() sets a timer.
    std::get<HttpLater>(answer).Start([this, alive = std::weak_ptr<char>(alive_), connection, &exchange](HttpDelayed delayed) {
        if (!alive.expired())
            AnswerAfter(connection, exchange, std::move(delayed));
    });
    return MHD_YES;
}

// The connection waits, suspended, and is answered when the loop's timer has run.
void HttpServer::AnswerAfter(MHD_Connection* connection, Exchange& exchange, HttpDelayed delayed)
{
    // The task needs its own id to leave delays_, but At() returns the id only after the task is
    // made; both share this place for it.
    auto id = std::make_shared<EventLoop::TimerId>();
    *id = loop_.At(EventLoop::Clock::now() + delayed.Delay,
                   [this, connection, &exchange, id, response = std::move(delayed.Response)]() mutable {
                       delays_.erase(*id);
                       // Out of the set before the resume, or the destructor would resume the
                       // connection again. Due must be filled by then as well, as the next
                       // Access() sends it.
                       waiting_.erase(connection);
                       exchange.Due = std::move(response);
                       MHD_resume_connection(connection);
                       RunSoon();
                   });
    delays_.insert(*id);
}

namespace {

// Fills the library's buffer, first from the opening text, then from what Broadcast() added. It
// returns the bytes written, or 0 once it has suspended the connection.
ssize_t ReadStream(void* opened, std::uint64_t, char* buffer, std::size_t most)
{
    auto& stream = *static_cast<HttpServer::Stream*>(opened);
    // Ends the connection without a proper close of the stream, so the client can tell that it was
    // cut off.
    if (stream.Dropped)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (stream.First) {
        const std::size_t size = std::min(most, stream.First->size() - stream.FirstSent);
        std::memcpy(buffer, stream.First->data() + stream.FirstSent, size);
        stream.FirstSent += size;
        if (stream.FirstSent == stream.First->size())
            stream.First.reset();
        return static_cast<ssize_t>(size);
    }
    if (stream.Sent == stream.Pending.size()) {
        // Woken by the next Broadcast().
        stream.Suspended = true;
        // A return of 0 goes with the suspension; without it the library would keep asking while
        // there is nothing to send.
        MHD_suspend_connection(stream.Connection);
        return 0;
    }
    const std::size_t size = std::min(most, stream.Pending.size() - stream.Sent);
    std::memcpy(buffer, stream.Pending.data() + stream.Sent, size);
    stream.Sent += size;
    // The buffer is emptied only when all is sent, which saves moving the rest forward at each
    // read. 40000 bytes read in blocks of 16384 go out as 16384, 16384 and 7232, and then both
    // start from zero again.
    if (stream.Sent == stream.Pending.size()) {
        stream.Pending.clear();
        stream.Sent = 0;
    }
    return static_cast<ssize_t>(size);
}

// The library calls this when it frees the response, and from OpenStream()'s success on it is the
// one place that deletes a Stream.
void CloseStream(void* opened)
{
    auto* stream = static_cast<HttpServer::Stream*>(opened);
    if (stream->Server)
        stream->Server->Forget(stream);
    delete stream;
}

} // namespace

int HttpServer::OpenStream(MHD_Connection* connection, const HttpStream& opened)
{
    auto* stream = new Stream{this, connection, opened.First, 0, {}, 0};
    // An empty opening text would make ReadStream() return 0 without suspending, so it counts as
    // none.
    if (stream->First && stream->First->empty())
        stream->First.reset();
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &ReadStream, stream, &CloseStream);
    if (!response) {
        delete stream;
        return MHD_NO;
    }
    // Entered before the response is queued: should queueing fail, the release below frees the
    // response, and CloseStream() takes the stream out again.
    streams_.insert(stream);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    // Gives up only this function's reference; a queued response is kept by its connection until
    // it is sent.
    MHD_destroy_response(response);
    return queued;
}

void HttpServer::Forget(Stream* stream)
{
    streams_.erase(stream);
}

int HttpServer::Queue(MHD_Connection* connection, const HttpResponse& answer)
{
    // The library copies the body because the answer may be a local of Answer(), gone before the
    // sending is over.
    MHD_Response* response =
        MHD_create_response_from_buffer(answer.Body.size(), const_cast<char*>(answer.Body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.ContentType.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : answer.Headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, answer.Status, response);
    MHD_destroy_response(response);
    return queued;
}

// A run can change which connections are open and when they time out, so the timer is set anew
// after each.
void HttpServer::RunDaemon()
{
    MHD_run(daemon_);
    Schedule();
}

// A resumed connection is taken up only by the library's next run, which its timeout may put off.
void HttpServer::RunSoon()
{
    // There is one timer at most, so several calls before the loop gets to it still cost a single
    // run.
    if (timer_)
        loop_.Cancel(*timer_);
    timer_ = loop_.At(EventLoop::Clock::now(), [this] {
        // Forgotten before the run, as this timer is spent and Schedule() would otherwise cancel
        // an id that is no longer set.
        timer_.reset();
        RunDaemon();
    });
}

void HttpServer::Schedule()
{
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (timer_) {
        loop_.Cancel(*timer_);
        timer_.reset();
    }
    // Anything but MHD_YES means that the library waits for no deadline; then only its descriptor
    // or RunSoon() wakes it.
    if (MHD_get_timeout(daemon_, &timeout) != MHD_YES)
        return;
    timer_ = loop_.At(EventLoop::Clock::now() + std::chrono::milliseconds(timeout), [this] {
        timer_.reset();
        RunDaemon();
    });
}
