/*
 * Sends queued JSON alerts to one URL, one transfer at a time, without blocking the event loop.
 * Post queues an alert and SendFirst hands the front one to curl, which names its sockets and
 * timer through OnSocket and OnTimer; the loop's events come back through Act, which passes the
 * ended transfer to Finished. A 2xx answer removes the front alert and starts the next, while a
 * failure arms the retry timer. sending_ and retryTimer_ tell whether a transfer or a retry is
 * pending, and Post starts a transfer only when neither is.
 */
#include "AlertWebhook.h"

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>
#include <sys/epoll.h>
#include <utility>

namespace {

// libcurl wants its global state set up once per process, before any handle.
void InitialiseCurlOnce()
{
    // Built on the first call alone and cleaned up at process exit. A failed start is remembered
    // in Result, so later calls throw as well.
    static const struct Library {
        CURLcode Result = curl_global_init(CURL_GLOBAL_DEFAULT);
        ~Library() { curl_global_cleanup(); }
    } library;
    if (library.Result != CURLE_OK)
        throw std::runtime_error(std::string("the HTTP client library cannot start: ") + curl_easy_strerror(library.Result));
}

std::uint32_t EpollEvents(int what)
{
    // CURL_POLL_INOUT has both bits set, so it gives EPOLLIN and EPOLLOUT together.
    return (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
}

} // namespace

AlertWebhook::AlertWebhook(EventLoop& loop, std::string url, Log log, Limits limits)
    : loop_(loop), url_(std::move(url)), log_(std::move(log)), limits_(limits)
{
    InitialiseCurlOnce();
    multi_ = curl_multi_init();
    if (!multi_)
        throw std::runtime_error("cannot make an HTTP client for the webhook");
    // curl keeps this as the callbacks' argument, so the object must stay at one address for as
    // long as multi_ lives.
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &AlertWebhook::OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &AlertWebhook::OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // No "Expect: 100-continue" wait before the body: a receiver that knows it not would hold it up.
    headers_ = curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/json"), "Expect:");
}

AlertWebhook::~AlertWebhook()
{
    // The transfer goes before the watches and curl's timer, because removing it can call OnSocket
    // and OnTimer, which change watched_ and curlTimer_. The header list is freed last: curl
    // refers to it without copying it.
    loop_.Cancel(retryTimer_);
    if (sending_) {
        curl_multi_remove_handle(multi_, sending_);
        curl_easy_cleanup(sending_);
    }
    for (const int fd : watched_)
        loop_.Unwatch(fd);
    loop_.Cancel(curlTimer_);
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
}

void AlertWebhook::Post(std::string json)
{
    // The first may be on its way: the oldest of the others makes room.
    if (waiting_.size() >= std::max<std::size_t>(limits_.Queued, 2)) {
        // The floor of 2 in the test guarantees a second element to erase. With Queued at 1000 and
        // 1000 waiting, the second goes and the new alert makes it 1000 again. The front must
        // stay, as Finished pops it for the answer that comes in.
        waiting_.erase(waiting_.begin() + 1);
        ++dropped_;
        ++droppedWhileFailing_;
    }
    waiting_.push_back(std::move(json));
    if (!sending_ && retryTimer_ == 0)
        SendFirst();
}

// curl says which sockets to watch for what; called inside curl's calls.
int AlertWebhook::OnSocket(CURL*, int fd, int what, void* self, void*)
{
    auto& hook = *static_cast<AlertWebhook*>(self);
    if (what == CURL_POLL_REMOVE) {
        if (hook.watched_.erase(fd) > 0)
            hook.loop_.Unwatch(fd);
    } else if (hook.watched_.insert(fd).second) {
        hook.loop_.Watch(fd, EpollEvents(what), [&hook, fd](std::uint32_t events) { hook.SocketReady(fd, events); });
    } else {
        // curl names a socket again when the events it wants change; only the first mention adds a
        // watch.
        hook.loop_.ChangeWatch(fd, EpollEvents(what));
    }
    return 0;
}

// curl's one timer: -1 stops it; 0 and up is due in that many milliseconds. Acted on from the
// loop, never inside this call, as curl asks.
int AlertWebhook::OnTimer(CURLM*, long milliseconds, void* self)
{
    auto& hook = *static_cast<AlertWebhook*>(self);
    hook.loop_.Cancel(std::exchange(hook.curlTimer_, 0));
    if (milliseconds >= 0)
        hook.curlTimer_ = hook.loop_.At(EventLoop::Clock::now() + std::chrono::milliseconds(milliseconds), [&hook] {
            // Cleared before curl acts, because Act may lead to OnTimer, which stores a new id
            // here; clearing it afterwards would lose that id.
            hook.curlTimer_ = 0;
            hook.TimerDue();
        });
    return 0;
}

void AlertWebhook::SocketReady(int fd, std::uint32_t events)
{
    // epoll reports errors and hang-ups without being asked, so they are passed on to curl
    // although EpollEvents does not request them.
    const int flags = (events & EPOLLIN ? CURL_CSELECT_IN : 0) | (events & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                      (events & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
    Act(fd, flags);
}

void AlertWebhook::TimerDue()
{
    Act(CURL_SOCKET_TIMEOUT, 0);
}

// Lets curl move on, then takes the transfer that ended, if it did.
void AlertWebhook::Act(int fd, int flags)
{
    int running = 0;
    curl_multi_socket_action(multi_, fd, flags, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != sending_)
            continue;
        // The message does not outlive the handle's removal, so its result is copied first; the
        // status too must be read before the cleanup.
        const CURLcode result = message->data.result;
        long status = 0;
        curl_easy_getinfo(sending_, CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle(multi_, sending_);
        // sending_ is null before Finished runs, since Finished may start the next transfer and
        // set it again.
        curl_easy_cleanup(std::exchange(sending_, nullptr));
        Finished(result, status);
    }
}

void AlertWebhook::SendFirst()
{
    // Post takes 0 to mean that no retry is pending, so the fired timer's id must go even if the
    // queue is empty, as it is once the last alert has been dropped.
    retryTimer_ = 0;
    if (waiting_.empty())
        return;
    sending_ = curl_easy_init();
    if (!sending_) {
        Failed("cannot make an HTTP request");
        return;
    }
    error_[0] = '\0';
    const std::string& json = waiting_.front();
    curl_easy_setopt(sending_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(sending_, CURLOPT_PROTOCOLS_STR, "http,https");
    // The size has to be set first, as COPYPOSTFIELDS copies that many bytes at once. The copy
    // keeps the body independent of waiting_, which Post may change during the transfer.
    curl_easy_setopt(sending_, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
    curl_easy_setopt(sending_, CURLOPT_COPYPOSTFIELDS, json.c_str());
    curl_easy_setopt(sending_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(sending_, CURLOPT_USERAGENT, "cnc-timer-link");
    curl_easy_setopt(sending_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(sending_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(sending_, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.TimeLimit.count()));
    curl_easy_setopt(sending_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(sending_, CURLOPT_ERRORBUFFER, error_);
    // Returning less than the full count would make curl fail the transfer. The plus turns the
    // lambda into the plain function pointer that a variadic call needs.
    curl_easy_setopt(sending_, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) {
        return size * count;  // the receiver's answer is not read
    });
    if (curl_multi_add_handle(multi_, sending_) != CURLM_OK) {
        curl_easy_cleanup(std::exchange(sending_, nullptr));
        Failed("cannot start an HTTP request");
    }
}

void AlertWebhook::Finished(int result, long status)
{
    if (result != CURLE_OK) {
        Failed(error_[0] != '\0' ? error_ : curl_easy_strerror(static_cast<CURLcode>(result)));
        return;
    }
    if (status < 200 || status > 299) {
        Failed("the receiver answered HTTP " + std::to_string(status));
        return;
    }
    waiting_.pop_front();
    attempts_ = 0;
    if (std::exchange(failing_, false))
        log_("webhook " + url_ + ": delivering again" +
             (droppedWhileFailing_ > 0 ? "; " + std::to_string(droppedWhileFailing_) + " alerts were dropped meanwhile" : ""));
    droppedWhileFailing_ = 0;
    SendFirst();
}

void AlertWebhook::Failed(const std::string& reason)
{
    if (!std::exchange(failing_, true)) {
        // Alerts pushed out of the queue before this stretch of failures do not count towards it.
        droppedWhileFailing_ = 0;
        log_("webhook " + url_ + ": cannot deliver an alert (" + reason + "); retrying up to " +
             std::to_string(limits_.Attempts) + " times per alert");
    }
    if (++attempts_ >= limits_.Attempts)
        Drop();
    // With the default limits the first four failures of an alert pause 2, 4, 8 and 16 seconds.
    // The fifth drops it and sets attempts_ to 0, where the clamp turns -1 into 0, so the next
    // alert is tried after 2 seconds. The cap of 16 keeps the shift within an int.
    const int doublings = std::clamp(attempts_ - 1, 0, 16);
    const auto pause = std::min(limits_.LongestPause, limits_.FirstPause * (1 << doublings));
    retryTimer_ = loop_.At(EventLoop::Clock::now() + pause, [this] { SendFirst(); });
}

void AlertWebhook::Drop()
{
    waiting_.pop_front();
    attempts_ = 0;
    ++dropped_;
    ++droppedWhileFailing_;
}
