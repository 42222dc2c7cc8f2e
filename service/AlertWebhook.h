#pragma once
// Alerts POSTed to a webhook ([Alerts] Webhook=URL) as JSON, over libcurl (Debian's
// libcurl4-openssl-dev: HTTP and HTTPS, the system's certificate authorities, a resolver that
// never blocks the caller) driven by the service's event loop through curl's multi interface:
// the loop watches the sockets curl names and runs its timer, so a slow or dead receiver holds
// up nothing else. An https:// receiver's certificate and name are checked; redirects are not
// followed.
//
// One alert is on its way at a time, oldest first, so the receiver sees them in order. An alert
// the receiver did not take (no connection, no answer within the time limit, an answer other
// than 2xx) is tried again after a pause doubling from Limits::FirstPause to LongestPause, at
// most Limits::Attempts times in all, then dropped. The first failure of a stretch is logged with
// its reason; the stretch's end is logged when an alert is taken again, with how many were
// dropped meanwhile. At most Limits::Queued alerts wait; beyond that the oldest waiting is
// dropped. What waits when the service stops is lost: the broker's alert topic had it too.

#include "EventLoop.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <set>
#include <string>

typedef void CURL;
typedef void CURLM;
struct curl_slist;

class AlertWebhook {
public:
    struct Limits {
        std::size_t Queued = 1000;
        int Attempts = 5;
        std::chrono::milliseconds FirstPause{2000};
        std::chrono::milliseconds LongestPause{60000};
        std::chrono::milliseconds TimeLimit{10000};  // of one attempt, connection and answer
    };
    using Log = std::function<void(const std::string& line)>;

    // Throws std::runtime_error when libcurl cannot start.
    AlertWebhook(EventLoop& loop, std::string url, Log log, Limits limits);
    AlertWebhook(EventLoop& loop, std::string url, Log log) : AlertWebhook(loop, std::move(url), std::move(log), Limits{}) {}
    ~AlertWebhook();
    AlertWebhook(const AlertWebhook&) = delete;
    AlertWebhook& operator=(const AlertWebhook&) = delete;

    // Queues one alert's JSON for the receiver.
    void Post(std::string json);

    std::size_t WaitingCount() const { return waiting_.size(); }
    std::size_t DroppedCount() const { return dropped_; }

private:
    static int OnSocket(CURL* easy, int fd, int what, void* self, void* socketData);
    static int OnTimer(CURLM* multi, long milliseconds, void* self);
    void SocketReady(int fd, std::uint32_t events);
    void TimerDue();
    void Act(int fd, int flags);
    void SendFirst();
    void Finished(int result, long status);
    void Failed(const std::string& reason);
    void Drop();

    EventLoop& loop_;
    std::string url_;
    Log log_;
    Limits limits_;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    CURL* sending_ = nullptr;             // the transfer of waiting_.front(), while it runs
    char error_[256] = {};                // curl's words for the transfer's failure
    std::deque<std::string> waiting_;     // the first is the one being sent or retried
    int attempts_ = 0;                    // of the first
    bool failing_ = false;                // since the last alert taken
    std::size_t droppedWhileFailing_ = 0;
    std::size_t dropped_ = 0;
    std::set<int> watched_;
    EventLoop::TimerId curlTimer_ = 0;
    EventLoop::TimerId retryTimer_ = 0;
};
