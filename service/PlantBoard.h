#pragma once
// The plant board: every machine's state in any browser, served by the service itself
// (HttpServer.h on its loop). The pages are files of a folder (board.html for "/",
// machine.html for "/machine/NAME", report.html for "/report", the rest under "/static/"); the
// JSON API behind them is the README's "Plant board" section.
//
// Who may see and do what: on a loopback address anyone on the host sees the board and logins are
// taken over plain HTTP. On any other address logins are taken only over HTTPS; without it the
// board takes none and serves only what Public=true opens (the read-only board), and says so in
// the log. Public (default: on loopback only) lets anyone see the board without a login; a
// viewer's login sees it, an operator's also gives reasons to stops. Every write carries its
// session's token in X-CSRF-Token.
//
// Live: each machine's JSON payload as it changes goes at once to every open event stream (a
// change reaches every page well within a second), with a comment line every 15 s so that a
// dead connection is noticed and the page reconnects.

#include "BoardSessions.h"
#include "BoardSettings.h"
#include "EventLoop.h"
#include "HttpServer.h"
#include "MachineProfile.h"
#include "PasswordCheck.h"
#include "StateHistory.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class PlantBoard {
public:
    using Log = std::function<void(const std::string& line)>;

    // What the board reads beyond the machines' payloads.
    struct Sources {
        std::string ServiceName;  // the broker client id: which service serves a machine
        std::string HistoryFile;
        // The profile a machine of this service runs with; nullptr for another's.
        std::function<const MachineProfile*(const std::string& machine)> ProfileOf;
        // Takes a reason given to a stop, checking it and deciding whether it is planned as the
        // machine's link does for every reason; throws std::invalid_argument to refuse it. Empty
        // where this build records none.
        std::function<void(GivenReason)> GiveReason;
        std::function<std::int64_t()> NowUtcMs;
        std::string TopicPrefix;  // where the plant's services publish
        // The profile the plant's report cuts periods by, as cnc-timer-report --profile; empty:
        // calendar days.
        std::string ReportProfileFile;
    };

    // With Plant=true, the filters to subscribe to: every machine's JSON and service mark.
    std::vector<std::string> PlantFilters() const;

    // Listens at once; throws std::runtime_error when it cannot (the address taken, a bad
    // certificate, a users file others may read, no TLS in the library).
    PlantBoard(EventLoop& loop, const BoardSettings& settings, Sources sources, Log log);
    ~PlantBoard();

    // The board's address for the browsers of the plant ("http://10.0.0.5:8080").
    const std::string& Url() const { return url_; }
    std::uint16_t Port() const { return server_->Port(); }

    // A machine's payload as it changed (json empty: the machine is gone), served by servedBy
    // whose board is at board (empty: none known).
    void MachineChanged(const std::string& name, const std::string& json, const std::string& servedBy,
                        const std::string& board);
    // A message on one of PlantFilters(): another service's machine as it changed. This service's
    // own machines come through MachineChanged alone.
    void PlantMessage(const std::string& topic, const std::string& payload);
    // A machine's current shift's production (the oee payload) as it changed; empty: none.
    void ProductionChanged(const std::string& name, const std::string& oee);

private:
    struct Machine {
        std::string Json;
        std::string ServedBy;
        std::string Board;
    };

    HttpAnswer Answer(const HttpRequest& request);
    HttpAnswer Get(const HttpRequest& request);
    HttpAnswer Post(const HttpRequest& request);
    HttpAnswer Login(const HttpRequest& request);
    HttpDelayed LoginChecked(const std::string& name, const std::string& client, bool tls, bool matches);
    HttpResponse GiveReason(const HttpRequest& request, const std::string& machine, const BoardSession& session);
    HttpResponse Segments(const HttpRequest& request, const std::string& machine);
    HttpResponse Report(const HttpRequest& request, bool csv);
    HttpResponse File(const std::string& relative) const;
    const BoardSession* SessionOf(const HttpRequest& request);
    bool MaySee(const HttpRequest& request);
    bool Known(const std::string& machine) const;
    std::string MachineJson(const std::string& name, const Machine& machine) const;
    std::string MachinesJson() const;
    void Ping();

    BoardSettings settings_;
    Sources sources_;
    Log log_;
    EventLoop& loop_;
    bool loopback_ = false;
    bool public_ = false;
    bool logins_ = false;
    std::string url_;
    std::vector<BoardUser> users_;
    BoardSessions sessions_;
    PasswordCheck passwords_;
    std::set<std::string> checking_;  // addresses whose login is being checked
    std::map<std::string, Machine> machines_;
    // The event stream's first event while no machine has changed since; none: made afresh.
    std::shared_ptr<const std::string> firstEvent_;
    std::map<std::string, std::string> production_;  // by name, each machine's oee payload
    std::map<std::string, Machine> plant_;  // by name, the broker's payloads of other services' machines
    std::unique_ptr<HttpServer> server_;
    EventLoop::TimerId ping_ = 0;
};
