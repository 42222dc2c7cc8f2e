/*
 * Serves a web board of machines: pages, JSON, event streams, logins and reports. News comes in
 * through MachineChanged and PlantMessage, is kept by machine name in machines_ and production_,
 * and is broadcast to the open streams when it differs from what was known. Requests enter at
 * Answer, which hands them to Get or Post and turns exceptions into error replies. A login leaves
 * that path for the password checker and is finished by LoginChecked. firstEvent_ caches the whole
 * board for new streams, so a change to machines_ or production_ has to reset it.
 */
#include "PlantBoard.h"

#include "BoardApi.h"
#include "FileSystem.h"
#include "JsonReader.h"
#include "JsonWriter.h"
#include "ProductionReport.h"
#include "ShiftPeriods.h"
#include "TimeReport.h"
#include "ValueText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto PingEvery = 15s;
constexpr std::string_view SessionCookie = "cnc_board_session";

// The no-store header keeps browsers from showing an old state out of their cache.
HttpResponse Json(unsigned status, std::string body)
{
    return {status, "application/json", std::move(body), {{"Cache-Control", "no-store"}}};
}

HttpResponse Error(unsigned status, const std::string& why)
{
    JsonObject json;
    json.String("error", why);
    return Json(status, json.Text());
}

HttpResponse NoContent()
{
    return {204, "text/plain", "", {{"Cache-Control", "no-store"}}};
}

bool IsLoopback(const std::string& address)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

std::string ReadWhole(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("board: cannot read " + file);
    std::ostringstream text;
    // An empty file gives an empty text: inserting nothing sets the failbit of the string stream,
    // not of the file, and it is not looked at.
    text << in.rdbuf();
    return text.str();
}

// Where browsers reach the board: the host's name for an address of every interface.
std::string UrlOf(const BoardSettings& settings, std::uint16_t port, bool tls)
{
    std::string host = settings.Address;
    if (host == "0.0.0.0" || host == "::") {
        // Zeroed and passed one byte short, so the name stays terminated even when it is cut off.
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        host = name;
    } else if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port);
}

// A request's body: a JSON object, else refused.
JsonValue BodyObject(const std::string& body)
{
    JsonValue value;
    try {
        value = ReadJson(body);
    } catch (const EJson& bad) {
        // Answer turns a BoardRefusal into a reply with its status, so a bad body gives 400 and
        // not 500.
        throw BoardRefusal(400, std::string("the body is no JSON: ") + bad.what());
    }
    if (value.Type != JsonValue::Kind::Object)
        throw BoardRefusal(400, "the body is no JSON object");
    return value;
}

// The member's text when it is a string; none otherwise (null, missing).
std::optional<std::string> StringMember(const JsonValue& object, std::string_view key)
{
    const JsonValue* member = object.Member(key);
    return member && member->Type == JsonValue::Kind::String ? std::optional(member->Text) : std::nullopt;
}

// "/api/machines/NAME/LEAF" as NAME; none for any other path.
std::optional<std::string> MachineIn(const std::string& path, std::string_view leaf)
{
    constexpr std::string_view Prefix = "/api/machines/";
    const std::string suffix = "/" + std::string(leaf);
    // The size test refuses an empty name and overlapping ends. "/api/machines/segments" has 22
    // characters and matches both ends by sharing a slash, but 14 + 9 = 23 are taken by prefix and
    // suffix alone.
    if (!path.starts_with(Prefix) || !path.ends_with(suffix) || path.size() <= Prefix.size() + suffix.size())
        return std::nullopt;
    return path.substr(Prefix.size(), path.size() - Prefix.size() - suffix.size());
}

std::string SessionJson(const BoardSession& session)
{
    JsonObject json;
    // The page needs csrf to send it back as X-CSRF-Token, which Post asks for.
    json.String("name", session.Name).String("role", BoardRoleName(session.Role)).String("csrf", session.Csrf);
    return json.Text();
}

} // namespace

// Certificates and users are read before the server starts, so a bad file throws before any
// request is answered.
PlantBoard::PlantBoard(EventLoop& loop, const BoardSettings& settings, Sources sources, Log log)
    : settings_(settings), sources_(std::move(sources)), log_(std::move(log)), loop_(loop), passwords_(loop)
{
    HttpServerSettings server;
    server.Address = settings.Address;
    server.Port = settings.Port;
    if (!settings.CertFile.empty()) {
        if (!HttpServer::TlsSupported())
            throw std::runtime_error("board: this build of libmicrohttpd serves no HTTPS; leave out CertFile and KeyFile");
        server.CertificatePem = ReadWhole(settings.CertFile);
        server.KeyPem = ReadWhole(settings.KeyFile);
    }
    const bool tls = !server.CertificatePem.empty();
    loopback_ = IsLoopback(settings.Address);
    // Without a Public setting only a loopback board is open to everyone.
    public_ = settings.Public.value_or(loopback_);
    logins_ = loopback_ || tls;
    try {
        if (!settings.UsersFile.empty())
            users_ = ReadBoardUsers(settings.UsersFile);
    } catch (const std::invalid_argument& refused) {
        // Told again with the file's name, which the reader's own message may lack.
        throw std::runtime_error("board: users file " + settings.UsersFile + ": " + refused.what());
    }
    server_ = std::make_unique<HttpServer>(loop_, server, [this](const HttpRequest& request) { return Answer(request); }, log_);
    url_ = UrlOf(settings, server_->Port(), tls);
    std::string access = public_ ? "anyone may see it" : "seeing it takes a login";
    if (!logins_)
        access += public_ ? "; without HTTPS on a non-loopback address it takes no logins and serves the read-only board"
                          : "; without HTTPS on a non-loopback address it takes no logins, so it serves its pages only";
    else
        access += ", " + std::to_string(users_.size()) + (users_.size() == 1 ? " login" : " logins");
    log_("board: serving " + url_ + " (" + access + ")");
    ping_ = loop_.At(EventLoop::Clock::now() + PingEvery, [this] { Ping(); });
}

PlantBoard::~PlantBoard()
{
    // The timer's callback holds this, so it must not outlive the board.
    loop_.Cancel(ping_);
}

void PlantBoard::Ping()
{
    // A line that starts with a colon is a comment in an event stream: it puts traffic on a quiet
    // connection and browsers ignore it.
    server_->Broadcast(": ping\n\n");
    // Sets itself up anew each time, so ping_ names the timer still pending, the one the
    // destructor cancels.
    ping_ = loop_.At(EventLoop::Clock::now() + PingEvery, [this] { Ping(); });
}

// Takes a machine's newest payload; an empty json removes the machine. A payload equal to the one
// held is dropped without a broadcast.
void PlantBoard::MachineChanged(const std::string& name, const std::string& json, const std::string& servedBy,
                                const std::string& board)
{
    if (json.empty()) {
        firstEvent_.reset();
        // The pages are told the whole board again, as a tile gone is no machine's change.
        if (machines_.erase(name) > 0 && server_->StreamCount() > 0)
            server_->Broadcast("event: machines\ndata: " + MachinesJson() + "\n\n");
        return;
    }
    // MachineJson cuts off the last brace and adds members, so text without its braces would spoil
    // the JSON of the whole board.
    if (json.size() < 2 || json.front() != '{' || json.back() != '}')
        return;  // no payload of ours
    // A new name gets an empty entry here. Its empty Json differs from any payload that passed the
    // test above, so the machine is always announced.
    Machine& machine = machines_[name];
    if (machine.Json == json && machine.ServedBy == servedBy && machine.Board == board)
        return;
    machine = {json, servedBy, board};
    firstEvent_.reset();
    if (server_->StreamCount() > 0)
        server_->Broadcast("event: machine\ndata: " + MachineJson(name, machine) + "\n\n");
}

// In MQTT filters + stands for one topic level, here the machine's name. With Plant off there is
// nothing to subscribe to.
std::vector<std::string> PlantBoard::PlantFilters() const
{
    if (!settings_.Plant)
        return {};
    return {sources_.TopicPrefix + "/+/json", sources_.TopicPrefix + "/+/service", sources_.TopicPrefix + "/+/oee"};
}

void PlantBoard::PlantMessage(const std::string& topic, const std::string& payload)
{
    const std::string start = sources_.TopicPrefix + "/";
    // The name lies between the prefix and the last slash. With prefix "plant", "plant/M1/oee" has
    // that slash at 8 and gives "M1" and "oee"; "plant/oee" has it at 5, before the 6 characters
    // of the start, and is dropped.
    const std::size_t slash = topic.rfind('/');
    if (!topic.starts_with(start) || slash < start.size())
        return;
    const std::string name = topic.substr(start.size(), slash - start.size());
    const std::string leaf = topic.substr(slash + 1);
    const auto own = machines_.find(name);
    // For a machine this service serves itself, the state already held wins over what the topics
    // say.
    if (own != machines_.end() && own->second.ServedBy == sources_.ServiceName)
        return;
    if (leaf == "oee") {
        // Only a JSON object goes into the board's own JSON.
        try {
            // An empty payload or JSON of another kind counts as no figures and removes those
            // known; the empty one is not parsed at all.
            ProductionChanged(name, payload.empty() || ReadJson(payload).Type != JsonValue::Kind::Object ? "" : payload);
        } catch (const EJson&) {
            ProductionChanged(name, "");
        }
        return;
    }
    // The payload and the service's mark arrive as separate messages in either order, so plant_
    // gathers them by name. Until the payload is there, MachineChanged gets an empty json and puts
    // nothing on the board.
    Machine& machine = plant_[name];
    if (leaf == "json") {
        machine.Json = payload;
    } else if (leaf == "service") {
        try {
            const JsonValue mark = ReadJson(payload);
            machine.ServedBy = StringMember(mark, "name").value_or("");
            machine.Board = StringMember(mark, "board").value_or("");
        } catch (const EJson&) {
            machine.ServedBy.clear();
            machine.Board.clear();
        }
    }
    if (machine.ServedBy == sources_.ServiceName)
        return;  // ours, told before the board knew it
    // A copy, because the erase below would leave the reference machine dangling.
    const Machine told = machine;
    if (leaf == "json" && payload.empty())
        plant_.erase(name);  // the machine was removed from its service
    MachineChanged(name, told.Json, told.ServedBy, told.Board);
}

void PlantBoard::ProductionChanged(const std::string& name, const std::string& oee)
{
    const auto known = production_.find(name);
    // Nothing changes when no figures are known and none are told, or when the text is the same.
    // Past this line an empty oee means known was found, so the erase is valid.
    if (known == production_.end() ? oee.empty() : known->second == oee)
        return;
    if (oee.empty())
        production_.erase(known);
    else
        production_.insert_or_assign(name, oee);
    firstEvent_.reset();
    // Figures may come before their machine. They are kept, and MachineJson adds them once the
    // machine is known.
    const auto machine = machines_.find(name);
    if (machine != machines_.end() && server_->StreamCount() > 0)
        server_->Broadcast("event: machine\ndata: " + MachineJson(name, machine->second) + "\n\n");
}

// Adds the board's own members to the machine's payload by joining texts, without parsing it. Json
// must therefore be an object in braces and the figures valid JSON.
std::string PlantBoard::MachineJson(const std::string& name, const Machine& machine) const
{
    const auto production = production_.find(name);
    JsonObject added;
    added.String("name", name)
        .String("served_by", machine.ServedBy)
        .StringOrNull("board", machine.Board.empty() ? std::nullopt : std::optional(machine.Board))
        .Json("oee", production == production_.end() ? std::string_view("null") : std::string_view(production->second))
        .Null("stop");
    const std::string more = added.Text();
    std::string json = machine.Json;
    json.pop_back();
    // A payload of "{}" is just "{" by now and takes no comma. {"a":1} becomes {"a":1, and then
    // the added members.
    if (json.size() > 1)
        json += ',';
    // Starts at index 1 to leave out the added object's opening brace; its closing brace ends the
    // joined object.
    json.append(more, 1);
    return json;
}

// The whole board in one object, used both as the reply of /api/machines and as the data of a
// machines event.
std::string PlantBoard::MachinesJson() const
{
    std::vector<std::string> machines;
    machines.reserve(machines_.size());
    for (const auto& [name, machine] : machines_)
        machines.push_back(MachineJson(name, machine));
    JsonObject service;
    service.String("name", sources_.ServiceName).String("board", url_);
    JsonObject json;
    json.Object("service", service).Json("machines", JsonArray(machines));
    return json.Text();
}

// A BoardRefusal brings its own status and is not logged. Any other standard exception is logged
// and answered with 500.
HttpAnswer PlantBoard::Answer(const HttpRequest& request)
{
    try {
        if (request.Method == "GET" || request.Method == "HEAD")
            return Get(request);
        if (request.Method == "POST")
            return Post(request);
        return Error(405, "method " + request.Method + " not allowed");
    } catch (const BoardRefusal& refused) {
        return Error(refused.Status, refused.what());
    } catch (const std::exception& failure) {
        log_(std::string("board: ") + request.Method + " " + request.Path + ": " + failure.what());
        return Error(500, failure.what());
    }
}

// The order matters: pages, static files, texts and the session are answered before MaySee, so a
// browser without a login can still load what it needs to log in. An address that shows machine
// data belongs below that test.
HttpAnswer PlantBoard::Get(const HttpRequest& request)
{
    const std::string& path = request.Path;
    if (path == "/")
        return File("board.html");
    if (path == "/report")
        return File("report.html");
    // "/machine/" has 9 characters, so at least one must follow; the same page is sent whatever
    // the name.
    if (path.starts_with("/machine/") && path.size() > 9)
        return File("machine.html");
    if (path.starts_with("/static/"))
        return File(path.substr(8));
    if (path == "/api/texts") {
        const auto lang = request.Query.find("lang");
        return Json(200, TextsJson(settings_.Languages, lang == request.Query.end() ? "" : lang->second,
                                   request.Header("accept-language")));
    }
    if (path == "/api/session") {
        const BoardSession* session = SessionOf(request);
        return session ? Json(200, SessionJson(*session)) : Error(401, "not logged in");
    }
    if (!path.starts_with("/api/"))
        return Error(404, "no such page");
    if (!MaySee(request))
        return Error(401, logins_ ? "log in to see the board" : "this board is not public");
    if (path == "/api/machines")
        return Json(200, MachinesJson());
    if (path == "/api/events") {
        // Built for the first stream after a change and shared by the streams opened until the
        // next one. The retry field tells browsers to wait 2000 ms before they reconnect.
        if (!firstEvent_)
            firstEvent_ = std::make_shared<const std::string>("retry: 2000\nevent: machines\ndata: " + MachinesJson() + "\n\n");
        return HttpStream{firstEvent_};
    }
    if (const auto machine = MachineIn(path, "segments"))
        return Segments(request, *machine);
    if (path == "/api/report" || path == "/api/report.csv")
        return Report(request, path.ends_with(".csv"));
    return Error(404, "no such address");
}

// Login comes first because it has no session yet. Everything else needs a session and its token,
// but an unknown address is told 404 before either is looked at.
HttpAnswer PlantBoard::Post(const HttpRequest& request)
{
    const std::string& path = request.Path;
    if (path == "/api/login")
        return Login(request);
    const auto machine = MachineIn(path, "reason");
    if (path != "/api/logout" && !machine)
        return Error(404, "no such address");
    const BoardSession* session = SessionOf(request);
    if (!session)
        return Error(401, "not logged in");
    const std::string token = request.Header("x-csrf-token");
    // The sizes must agree first, as sodium_memcmp reads the same number of bytes from both. It
    // takes equally long wherever they differ.
    if (token.size() != session->Csrf.size() || sodium_memcmp(token.data(), session->Csrf.data(), token.size()) != 0)
        return Error(403, "the request lacks its session's token (X-CSRF-Token)");
    if (machine)
        return GiveReason(request, *machine, *session);
    // The cookie is there, since SessionOf has just found the session through it.
    sessions_.Close(request.Cookies.at(std::string(SessionCookie)));
    HttpResponse done = NoContent();
    // Name and Path must match the cookie set at login, or the browser keeps the old one;
    // Max-Age=0 makes it drop the cookie.
    done.Headers.emplace_back("Set-Cookie", std::string(SessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    return done;
}

// Checks what can be checked at once, then leaves the hash to the checker's thread and replies
// later, so the loop goes on meanwhile.
HttpAnswer PlantBoard::Login(const HttpRequest& request)
{
    if (!logins_)
        return Error(403, "this board takes logins only over HTTPS");
    const JsonValue body = BodyObject(request.Body);
    const std::string name = StringMember(body, "name").value_or("");
    std::string password = StringMember(body, "password").value_or("");
    // One check at a time for each client, so a single address cannot fill the checker's queue.
    if (checking_.contains(request.Client))
        return Error(429, "a login from this address is being checked");
    if (!settings_.UsersFile.empty())
        users_ = ReadBoardUsers(settings_.UsersFile);  // a user added since counts at once
    const auto user = std::ranges::find(users_, name, &BoardUser::Name);
    // A name nobody has is checked against someone's hash all the same, so that it takes as long.
    const std::string hash = user != users_.end() ? user->Hash : users_.empty() ? "" : users_.front().Hash;
    // Remembered apart from the hash, because a borrowed hash can match: an unknown name with the
    // first user's password gives matches true, and only known makes it fail.
    const bool known = user != users_.end();
    checking_.insert(request.Client);
    // Captures copies, as request is only a reference and the check ends after this method has
    // returned. The lambda is mutable so that it can move the password on.
    return HttpLater{[this, hash, password = std::move(password), name, known, client = request.Client,
                      tls = request.Tls](std::function<void(HttpDelayed)> answer) mutable {
        passwords_.Check(hash, std::move(password), [this, name, known, client, tls, answer](bool matches) {
            checking_.erase(client);
            answer(LoginChecked(name, client, tls, known && matches));
        });
    }};
}

HttpDelayed PlantBoard::LoginChecked(const std::string& name, const std::string& client, bool tls, bool matches)
{
    const auto now = BoardSessions::Clock::now();
    // Looked up again by name: another login may have read users_ anew during the check, which
    // leaves older iterators invalid and may have removed the user.
    const auto user = std::ranges::find(users_, name, &BoardUser::Name);
    if (!matches || user == users_.end()) {
        log_("board: failed login from " + client);
        // The delay comes from the session store, and the words are the same for a wrong name and
        // a wrong password, so the reply does not tell which it was.
        return {sessions_.Failed(client, now), Error(401, "wrong name or password")};
    }
    sessions_.Succeeded(client);
    const std::string id = sessions_.Open(*user, now);
    log_("board: " + user->Name + " logged in from " + client);
    HttpResponse response = Json(200, SessionJson(*sessions_.Find(id, now)));
    // HttpOnly hides the id from scripts, and SameSite=Strict keeps it out of requests that other
    // sites start. Secure is added only under TLS, as it would keep the cookie from being sent
    // over plain HTTP.
    response.Headers.emplace_back("Set-Cookie", std::string(SessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict" +
                                                    (tls ? "; Secure" : ""));
    return {std::chrono::milliseconds(0), std::move(response)};
}

HttpResponse PlantBoard::GiveReason(const HttpRequest& request, const std::string& machine, const BoardSession& session)
{
    if (session.Role != BoardRole::Operator)
        return Error(403, "giving reasons takes an operator's login");
    if (!Known(machine))
        return Error(404, "no machine " + machine);
    const JsonValue body = BodyObject(request.Body);
    const auto start = ParseIsoTime(StringMember(body, "start").value_or(""));
    if (!start)
        return Error(400, "'start' is no ISO 8601 time");
    // An empty std::function would throw when called and end as a 500, so its absence is told as
    // 501.
    if (!sources_.GiveReason)
        return Error(501, "this build records no reasons");
    // The name comes from the session, not from the body, so nobody can sign as someone else. A
    // missing or null reason is passed on as none.
    GivenReason reason{machine, *start, StringMember(body, "reason"), false, session.Name, sources_.NowUtcMs()};
    try {
        sources_.GiveReason(std::move(reason));
    } catch (const std::invalid_argument& refused) {
        // The receiver's invalid_argument means a bad request, so it is answered here before
        // Answer would make it a 500.
        return Error(400, refused.what());
    }
    return NoContent();
}

HttpResponse PlantBoard::Segments(const HttpRequest& request, const std::string& machine)
{
    if (!Known(machine))
        return Error(404, "no machine " + machine);
    const MachineProfile* own = sources_.ProfileOf(machine);
    // A machine without a profile of its own here, such as one served elsewhere, is measured by
    // the generic one.
    const MachineProfile profile = own ? *own : GenericMachineProfile();
    const std::int64_t now = sources_.NowUtcMs();
    const BoardPeriod period = AskedPeriod(request.Query, profile, now);
    HistoryReader history(sources_.HistoryFile);
    MachinePeriod recorded;
    // The period under way ends at now, as the state window draws it: what is still to come is
    // not "No record".
    const std::int64_t endMs = std::max(period.StartMs, std::min(period.EndMs, now));
    // The outer max keeps a period still ahead from running backwards: start 100, end 200 and now
    // 50 give min 50, then max 100, an empty span from 100 to 100.
    recorded.Segments = StateSegmentsWithin(history.StateChangesAround(machine, period.StartMs, endMs), period.StartMs,
                                            endMs, now);
    for (StopRow& stop : StopRows(history, machine, period.StartMs, period.EndMs, {}, now))
        recorded.Stops.push_back(std::move(stop.What));
    recorded.Parts = history.PartsBetween(machine, period.StartMs, period.EndMs);
    // One period is asked for, so the first row is its figures; at() throws if there is none, and
    // Answer then replies 500.
    recorded.Oee = OeeRows(history, machine, profile, {{period.StartMs, period.EndMs}}, now).at(0).Figures;
    return Json(200, SegmentsJson(machine, period, recorded, profile));
}

// cnc-timer-report --what categories for every machine over the day of the period asked, by its
// shifts for period=shift, as one day for period=day, or over the days of from..to.
HttpResponse PlantBoard::Report(const HttpRequest& request, bool csv)
{
    const std::string& profileFile = sources_.ReportProfileFile;
    const MachineProfile profile = profileFile.empty() ? GenericMachineProfile() : ReadMachineProfile(profileFile).Profile;
    const std::int64_t now = sources_.NowUtcMs();
    const BoardPeriod asked = AskedPeriod(request.Query, profile, now);
    const bool range = request.Query.contains("from");
    const auto shift = request.Query.find("period");
    ReportRequest report;
    report.History = sources_.HistoryFile;
    report.From = LocalDayOf(asked.StartMs);
    // The end of a range is exclusive: midnight opening 4 May, less one millisecond, falls on 3
    // May. Without a range the day of the start is used, so a shift from 22:00 to 06:00 stays with
    // the day it began.
    report.To = LocalDayOf(range ? asked.EndMs - 1 : asked.StartMs);
    // By shift only when no range is given and period is missing or "shift"; anything else is
    // grouped by day.
    report.By = !range && (shift == request.Query.end() || shift->second == "shift") ? ReportGrouping::Shift : ReportGrouping::Day;
    report.Profile = profileFile.empty() ? std::nullopt : std::optional(profileFile);
    report.What = ReportWhat::Categories;
    std::ostringstream text;
    // Without a history file the report is just its header line, an empty table and not an error.
    if (FileExists(report.History))
        WriteTimeReport(report, now, text);
    else
        text << CategoriesCsvHeader;
    if (!csv) {
        const std::int64_t start = UtcMs(LocalInstant(report.From, 0));
        // The start of the day after To, so From and To both on 3 May span from the start of 3 May
        // to that of 4 May.
        const std::int64_t end = UtcMs(LocalInstant(std::chrono::sys_days(report.To) + std::chrono::days(1), 0));
        return Json(200, ReportJson({start, end, std::nullopt, std::nullopt}, text.str()));
    }
    HttpResponse answer{200, "text/csv; charset=utf-8", text.str(), {{"Cache-Control", "no-store"}}};
    // Makes the browser save the table under this name instead of showing it.
    answer.Headers.emplace_back("Content-Disposition", "attachment; filename=\"plant-report.csv\"");
    return answer;
}

HttpResponse PlantBoard::File(const std::string& relative) const
{
    const auto file = FileInFolder(settings_.Files, relative);
    if (!file)
        return Error(404, "no such file");
    // With no-cache a browser may keep the file but has to ask again before using it, so a changed
    // page shows at the next load.
    return {200, std::string(ContentTypeOf(*file)), ReadWhole(*file), {{"Cache-Control", "no-cache"}}};
}

// Gives null without a cookie, and the store's own answer otherwise; callers must test the result
// before using it.
const BoardSession* PlantBoard::SessionOf(const HttpRequest& request)
{
    const auto cookie = request.Cookies.find(std::string(SessionCookie));
    return cookie == request.Cookies.end() ? nullptr : sessions_.Find(cookie->second, BoardSessions::Clock::now());
}

bool PlantBoard::MaySee(const HttpRequest& request)
{
    return public_ || SessionOf(request);
}

// The history counts as well as the board, so the records of a machine no longer shown can still
// be asked for.
bool PlantBoard::Known(const std::string& machine) const
{
    if (machines_.contains(machine))
        return true;
    if (!FileExists(sources_.HistoryFile))
        return false;
    const auto recorded = MachinesInHistory(sources_.HistoryFile);
    // Relies on MachinesInHistory giving the names in ascending order; in another order the search
    // could miss a recorded machine.
    return std::ranges::binary_search(recorded, machine);
}
