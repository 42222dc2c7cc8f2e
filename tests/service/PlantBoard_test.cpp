#include "BoardSessions.h"
#include "BoardUsers.h"
#include "EventLoop.h"
#include "LoopbackSockets.h"
#include "PlantBoard.h"
#include "RunLoopUntil.h"
#include "ScopedTimeZone.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <openssl/ssl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t NowMs = 1797342109207;  // 2026-12-15T13:41:49.207Z
const std::string LatheJson = R"({"state":"Running","category":"running","since":"2026-12-15T13:40:00.000Z"})";

struct Reply {
    int Status = 0;
    std::string Head;
    std::string Body;
    bool HeadHas(const std::string& text) const { return Head.find(text) != std::string::npos; }
};

Reply Parse(const std::string& received)
{
    Reply reply;
    const std::size_t end = received.find("\r\n\r\n");
    reply.Head = received.substr(0, end);
    reply.Body = end == std::string::npos ? "" : received.substr(end + 4);
    if (received.starts_with("HTTP/1.1 "))
        reply.Status = std::stoi(received.substr(9, 3));
    return reply;
}

// A browser's side of one exchange, on a thread of its own while the test's loop serves it:
// sends request and reads until the server closes or until stop holds for what came so far.
class Client {
public:
    Client(std::uint16_t port, std::string request, std::function<bool(const std::string&)> stop = {})
        : thread_([this, port, request = std::move(request), stop = std::move(stop)] {
              const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
              if (ConnectToLoopback(fd, port) && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) >= 0) {
                  char buffer[8192];
                  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
                      const std::lock_guard lock(mutex_);
                      received_.append(buffer, static_cast<std::size_t>(got));
                      if (stop && stop(received_))
                          break;
                  }
              }
              ::close(fd);
              done_ = true;
          })
    {
    }
    ~Client() { thread_.join(); }
    bool Done() const { return done_; }
    std::string Received()
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::string received_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::string Request(const std::string& method, const std::string& target, const std::string& headers = "",
                    const std::string& body = "")
{
    return method + " " + target + " HTTP/1.1\r\nHost: board\r\nConnection: close\r\n" + headers +
           (body.empty() && method == "GET" ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
}

struct PlantBoardServer : ::testing::Test {
    PlantBoardServer()
    {
        folder.makeFolder("board");
        folder.makeFolder("board/css");
        folder.writeFile("board/board.html", "<html>board</html>");
        folder.writeFile("board/machine.html", "<html>machine</html>");
        folder.writeFile("board/css/board.css", "body{}");
        folder.writeFile("secret.txt", "not for the web");
        ::symlink(folder.file("secret.txt").c_str(), folder.file("board/out.txt").c_str());
        folder.makeFolder("Language");
        folder.writeFile("Language/English.Ini", "[Board]\nTitle=Plant board\nRunning=Running\n");
        folder.writeFile("Language/Chinese.Ini", "[Board]\nTitle=车间看板\n");
        AddBoardUser(folder.file("users"), "ann", "operator", "lathe-7");
        AddBoardUser(folder.file("users"), "bob", "viewer", "mill-2");
    }

    BoardSettings Settings(const std::string& address = "127.0.0.1")
    {
        BoardSettings settings;
        settings.Address = address;
        settings.UsersFile = folder.file("users");
        settings.Files = folder.file("board");
        settings.Languages = folder.file("Language");
        return settings;
    }

    void Start(const BoardSettings& settings)
    {
        board = std::make_unique<PlantBoard>(
            loop, settings,
            PlantBoard::Sources{.ServiceName = "link-a",
                                .HistoryFile = folder.file("history.db"),
                                .ProfileOf = [](const std::string&) -> const MachineProfile* { return nullptr; },
                                .GiveReason = [this](GivenReason reason) { given.push_back(std::move(reason)); },
                                .NowUtcMs = [] { return NowMs; },
                                .TopicPrefix = "shop",
                                .ReportProfileFile = ""},
            [this](const std::string& line) { logged.push_back(line); });
        board->MachineChanged("lathe", LatheJson, "link-a", board->Url());
    }

    Reply Fetch(const std::string& request)
    {
        Client client(board->Port(), request);
        EXPECT_TRUE(RunLoopUntil(loop, [&] { return client.Done(); }));
        return Parse(client.Received());
    }

    // Logs in; the session's cookie and token as the headers of a write.
    std::string LoggedIn(const std::string& name, const std::string& password)
    {
        const Reply reply = Fetch(Request("POST", "/api/login", "", R"({"name":")" + name + R"(","password":")" + password + "\"}"));
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        const std::size_t cookie = reply.Head.find("cnc_board_session=");
        const std::string id = reply.Head.substr(cookie + 18, 64);
        const std::size_t csrf = reply.Body.find("\"csrf\":\"");
        return "Cookie: cnc_board_session=" + id + "\r\nX-CSRF-Token: " + reply.Body.substr(csrf + 8, 64) + "\r\n";
    }

    TempFolder folder;
    EventLoop loop;
    std::vector<std::string> logged;
    std::vector<GivenReason> given;
    std::unique_ptr<PlantBoard> board;
};

TEST_F(PlantBoardServer, ServesTheMachinesWithTheServiceThatServesThem)
{
    Start(Settings());
    const Reply reply = Fetch(Request("GET", "/api/machines"));
    EXPECT_EQ(reply.Status, 200);
    EXPECT_TRUE(reply.HeadHas("Content-Type: application/json"));
    EXPECT_EQ(reply.Body, R"({"service":{"name":"link-a","board":")" + board->Url() +
                              R"("},"machines":[{"state":"Running","category":"running","since":"2026-12-15T13:40:00.000Z",)"
                              R"("name":"lathe","served_by":"link-a","board":")" + board->Url() + R"(","oee":null,"stop":null}]})");
}

TEST_F(PlantBoardServer, RefusesWhatItCannotAnswerWithAStatusAndAJsonError)
{
    Start(Settings());
    struct Case {
        std::string Request;
        int Status;
    };
    const std::string segments = "/api/machines/lathe/segments";
    const std::vector<Case> cases{
        {Request("GET", "/api/machines/drill/segments"), 404},
        {Request("GET", segments + "?at=yesterday"), 400},
        {Request("GET", segments + "?at=2026-02-30T10:00:00Z"), 400},
        {Request("GET", segments + "?period=week"), 400},
        {Request("GET", segments + "?from=2026-12-10T00:00:00Z&to=2026-12-09T00:00:00Z"), 400},
        {Request("GET", segments + "?from=2026-11-01T00:00:00Z&to=2026-12-10T00:00:00Z"), 400},
        {Request("GET", segments + "?from=2026-12-01T00:00:00Z"), 400},
        {Request("GET", "/api/machines?q=" + std::string(10000, 'a')), 414},
        {Request("POST", "/api/login", "", std::string(100000, '{')), 413},
        {Request("POST", "/api/login", "", "{\"name\":"), 400},
        {Request("GET", "/api/nothing"), 404},
        {Request("DELETE", "/api/machines"), 405},
    };
    for (const Case& c : cases) {
        const Reply reply = Fetch(c.Request);
        EXPECT_EQ(reply.Status, c.Status) << c.Request.substr(0, 120);
        EXPECT_TRUE(reply.Body.starts_with("{\"error\":\"")) << reply.Body;
    }
    EXPECT_EQ(Fetch("GET / HTTP/1.1\r\nHost: board\r\nno colon here\r\n\r\n").Status, 400);
    EXPECT_EQ(Fetch("POST /api/login HTTP/1.1\r\nHost: board\r\nContent-Length: many\r\n\r\n").Status, 400);
}

TEST_F(PlantBoardServer, ServesTheFolderAndNothingOutsideIt)
{
    Start(Settings());
    EXPECT_EQ(Fetch(Request("GET", "/")).Body, "<html>board</html>");
    EXPECT_EQ(Fetch(Request("GET", "/machine/lathe%20two")).Body, "<html>machine</html>");
    const Reply css = Fetch(Request("GET", "/static/css/board.css"));
    EXPECT_EQ(css.Status, 200);
    EXPECT_TRUE(css.HeadHas("Content-Type: text/css"));
    for (const std::string escape : {"/static/../secret.txt", "/static/%2e%2e/secret.txt", "/static/%2E%2E%2Fsecret.txt",
                                     "/static/css/../../secret.txt", "/static/out.txt", "/static/css", "/static/..%5csecret.txt",
                                     "/static/%00board.html"}) {
        const Reply reply = Fetch(Request("GET", escape));
        EXPECT_EQ(reply.Status, 404) << escape;
        EXPECT_EQ(reply.Body.find("not for the web"), std::string::npos) << escape;
    }
}

TEST_F(PlantBoardServer, TextsComeFromTheLanguageFileWithEnglishForWhatItLacks)
{
    Start(Settings());
    const std::string chinese = Fetch(Request("GET", "/api/texts", "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8\r\n")).Body;
    EXPECT_TRUE(chinese.starts_with(R"({"lang":"zh-CN","texts":{"Title":"车间看板","Running":"Running"},"languages":[)")) << chinese;
    EXPECT_TRUE(Fetch(Request("GET", "/api/texts?lang=en")).Body.starts_with(R"({"lang":"en","texts":{"Title":"Plant board")"));
    EXPECT_EQ(Fetch(Request("GET", "/api/texts?lang=fr")).Status, 400);
}

TEST_F(PlantBoardServer, AWriteTakesAnOperatorsSessionAndItsToken)
{
    Start(Settings());
    const std::string reason = R"({"start":"2026-12-15T13:00:00.000Z","reason":"Tool change"})";
    const std::string ann = LoggedIn("ann", "lathe-7");
    const std::string annCookieOnly = ann.substr(0, ann.find("X-CSRF"));
    const std::string bob = LoggedIn("bob", "mill-2");
    EXPECT_EQ(Fetch(Request("POST", "/api/machines/lathe/reason", "", reason)).Status, 401);
    EXPECT_EQ(Fetch(Request("POST", "/api/machines/lathe/reason", annCookieOnly, reason)).Status, 403);
    EXPECT_EQ(Fetch(Request("POST", "/api/machines/lathe/reason", annCookieOnly + "X-CSRF-Token: 00\r\n", reason)).Status, 403);
    EXPECT_EQ(Fetch(Request("POST", "/api/machines/lathe/reason", bob, reason)).Status, 403);
    EXPECT_TRUE(given.empty());
    EXPECT_EQ(Fetch(Request("POST", "/api/machines/lathe/reason", ann, reason)).Status, 204);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].By, "ann");
    EXPECT_EQ(given[0].Reason, "Tool change");
    EXPECT_EQ(given[0].StopStartMs, 1797339600000);
    EXPECT_EQ(Fetch(Request("POST", "/api/logout", ann)).Status, 204);
    EXPECT_EQ(Fetch(Request("GET", "/api/session", annCookieOnly)).Status, 401);
}

TEST_F(PlantBoardServer, ALoginSetsAStrictHttpOnlyCookieAndAWrongPasswordIsAnsweredLate)
{
    Start(Settings());
    const Reply right = Fetch(Request("POST", "/api/login", "", R"({"name":"ann","password":"lathe-7"})"));
    EXPECT_TRUE(right.HeadHas("; Path=/; HttpOnly; SameSite=Strict\r\n")) << right.Head;
    EXPECT_FALSE(right.HeadHas("Secure"));
    const auto asked = std::chrono::steady_clock::now();
    const Reply wrong = Fetch(Request("POST", "/api/login", "", R"({"name":"ann","password":"lathe-8"})"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_EQ(wrong.Status, 401);
    EXPECT_FALSE(wrong.HeadHas("Set-Cookie"));
    for (const std::string& line : logged)
        EXPECT_EQ(line.find("lathe-"), std::string::npos) << line;
}

TEST(BoardSessions, FailedLoginsFromOneAddressWaitEverLongerUntilOneSucceeds)
{
    BoardSessions sessions;
    const auto start = BoardSessions::Clock::time_point{} + 24h;
    EXPECT_EQ(sessions.Failed("10.0.0.9", start), 500ms);
    EXPECT_EQ(sessions.Failed("10.0.0.9", start + 1s), 1000ms);
    EXPECT_EQ(sessions.Failed("10.0.0.9", start + 2s), 2000ms);
    EXPECT_EQ(sessions.Failed("10.0.0.7", start + 2s), 500ms);
    for (int i = 0; i < 20; ++i)
        sessions.Failed("10.0.0.9", start + 3s);
    EXPECT_EQ(sessions.Failed("10.0.0.9", start + 3s), 30000ms);
    EXPECT_EQ(sessions.Failed("10.0.0.9", start + 2h), 500ms);  // an hour without a failure forgets
    sessions.Failed("10.0.0.9", start + 2h);
    sessions.Succeeded("10.0.0.9");
    EXPECT_EQ(sessions.Failed("10.0.0.9", start + 2h), 500ms);
}

TEST_F(PlantBoardServer, OnANonLoopbackAddressWithoutHttpsItTakesNoLoginsAndIsNotPublicUnlessSaid)
{
    Start(Settings("0.0.0.0"));
    EXPECT_EQ(Fetch(Request("POST", "/api/login", "", R"({"name":"ann","password":"lathe-7"})")).Status, 403);
    EXPECT_EQ(Fetch(Request("GET", "/api/machines")).Status, 401);
    EXPECT_EQ(Fetch(Request("GET", "/")).Status, 200);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.front().find("takes no logins"), std::string::npos) << logged.front();
    board.reset();
    BoardSettings open = Settings("0.0.0.0");
    open.Public = true;
    Start(open);
    EXPECT_EQ(Fetch(Request("GET", "/api/machines")).Status, 200);
}

TEST_F(PlantBoardServer, TheUsersFileIsTheServiceUsersAlone)
{
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("users").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto users = ReadBoardUsers(folder.file("users"));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_TRUE(PasswordMatches(users[0].Hash, "lathe-7"));
    EXPECT_FALSE(PasswordMatches(users[0].Hash, "lathe-8"));
    AddBoardUser(folder.file("users"), "ann", "viewer", "new");
    EXPECT_EQ(ReadBoardUsers(folder.file("users")).size(), 2u);  // replaced, not added
    ::chmod(folder.file("users").c_str(), 0644);
    EXPECT_THROW(ReadBoardUsers(folder.file("users")), std::invalid_argument);
    EXPECT_THROW(Start(Settings()), std::runtime_error);
    EXPECT_THROW(AddBoardUser(folder.file("users"), "a:b", "viewer", "x"), std::invalid_argument);
    EXPECT_THROW(AddBoardUser(folder.file("users"), "cy", "admin", "x"), std::invalid_argument);
}

TEST_F(PlantBoardServer, AnOpenEventStreamGetsEachChange)
{
    Start(Settings());
    const std::string changed = R"({"state":"Alarm","category":"alarm","since":"2026-12-15T13:41:49.000Z"})";
    Client page(board->Port(), Request("GET", "/api/events"),
                [](const std::string& received) { return received.find("\"machines\":[]") != std::string::npos; });
    bool told = false;
    EXPECT_TRUE(RunLoopUntil(loop, [&] {
        if (!told && page.Received().find("event: machines\ndata: {\"service\"") != std::string::npos) {
            board->MachineChanged("lathe", changed, "link-a", "");
            board->MachineChanged("lathe", "", "link-a", "");  // removed: the whole board again, without it
            told = true;
        }
        return page.Done();
    }));
    const std::string received = page.Received();
    EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
    EXPECT_NE(received.find("event: machine\ndata: {\"state\":\"Alarm\""), std::string::npos) << received;
    EXPECT_NE(received.find("event: machines\ndata: {\"service\":{\"name\":\"link-a\",\"board\":\"" + board->Url() +
                            "\"},\"machines\":[]}"),
              std::string::npos) << received;
}

TEST_F(PlantBoardServer, WithPlantOnItShowsOtherServicesMachinesMarkedWithTheirService)
{
    BoardSettings plant = Settings();
    plant.Plant = true;
    Start(plant);
    EXPECT_EQ(board->PlantFilters(), (std::vector<std::string>{"shop/+/json", "shop/+/service", "shop/+/oee"}));
    board->PlantMessage("shop/mill/service", R"({"name":"link-b","board":"http://10.0.0.6:8080"})");
    board->PlantMessage("shop/mill/json", R"({"state":"Idle","category":"idle"})");
    board->PlantMessage("shop/lathe/json", R"({"state":"Forged","category":"alarm"})");  // ours: the board's own wins
    board->PlantMessage("shop/lathe/service", R"({"name":"link-b","board":null})");
    const std::string machines = Fetch(Request("GET", "/api/machines")).Body;
    EXPECT_NE(machines.find(R"({"state":"Idle","category":"idle","name":"mill","served_by":"link-b","board":"http://10.0.0.6:8080")"),
              std::string::npos) << machines;
    EXPECT_EQ(machines.find("Forged"), std::string::npos) << machines;
    // Each machine's shift production rides along, an object or nothing.
    board->PlantMessage("shop/mill/oee", R"({"parts":3})");
    board->ProductionChanged("lathe", R"({"parts":7})");
    std::string withOee = Fetch(Request("GET", "/api/machines")).Body;
    EXPECT_NE(withOee.find(R"("served_by":"link-b","board":"http://10.0.0.6:8080","oee":{"parts":3})"), std::string::npos) << withOee;
    EXPECT_NE(withOee.find(R"("oee":{"parts":7})"), std::string::npos) << withOee;
    board->PlantMessage("shop/mill/oee", "{not json");
    withOee = Fetch(Request("GET", "/api/machines")).Body;
    EXPECT_NE(withOee.find(R"("board":"http://10.0.0.6:8080","oee":null)"), std::string::npos) << withOee;
    board->PlantMessage("shop/mill/json", "");
    EXPECT_EQ(Fetch(Request("GET", "/api/machines")).Body.find("mill"), std::string::npos);
    EXPECT_EQ(Fetch(Request("GET", "/api/machines/mill/segments")).Status, 404);
}

TEST_F(PlantBoardServer, AMachinesSegmentsStopsAndPartsFromTheHistory)
{
    constexpr std::int64_t Hour = 3600 * 1000, From = NowMs - 4 * Hour;
    {
        StateHistory history(folder.file("history.db"), {});
        history.Record({"lathe", From + Hour, "Running", StateCategory::Running, 2, 0x388E3C});
        history.Record({"lathe", From + 2 * Hour, "Feed hold", StateCategory::Hold, 1, 0xFBC02D});
        history.Record({"lathe", From + 2 * Hour + 600000, "Running", StateCategory::Running, 2, 0x388E3C});
        history.RecordPart({"lathe", From + Hour + 60000, std::nullopt});
        history.RecordPart({"lathe", From + Hour + 150000, 90000});
        history.GiveReason({"lathe", From + 2 * Hour, "Tool change", false, "ann", NowMs});
        history.Stop();
    }
    Start(Settings());
    const Reply reply = Fetch(Request("GET", "/api/machines/lathe/segments?from=2026-12-15T09:41:49.207Z&to=2026-12-15T13:41:49.207Z"));
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const std::string& json = reply.Body;
    EXPECT_TRUE(json.starts_with(R"({"machine":"lathe","period":{"start":"2026-12-15T09:41:49.207Z","end":"2026-12-15T13:41:49.207Z",)"
                                 R"("previous":null,"next":null},"segments":[{"start":"2026-12-15T09:41:49.207Z","end":"2026-12-15T10:41:49.207Z",)"
                                 R"("state":"No record","category":"off","colour":null},{"start":"2026-12-15T10:41:49.207Z",)"
                                 R"("end":"2026-12-15T11:41:49.207Z","state":"Running","category":"running","colour":"#388E3C"},)"))
        << json;
    EXPECT_NE(json.find(R"("stops":[{"start":"2026-12-15T11:41:49.207Z","end":"2026-12-15T11:51:49.207Z","seconds":600,)"
                        R"("state":"Feed hold","category":"hold","reason":"Tool change","planned":false,"open":false}])"),
              std::string::npos) << json;
    EXPECT_NE(json.find(R"("parts":[{"time":"2026-12-15T10:42:49.207Z","cycle_seconds":null},)"
                        R"({"time":"2026-12-15T10:44:19.207Z","cycle_seconds":90}])"),
              std::string::npos) << json;
    // Without a plan, of the whole period up to now: 2 h 50 of 4 h, as the state window and the report show it.
    EXPECT_NE(json.find(R"("utilisation":0.7083333333333334,"stops")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("oee":{"planned_seconds":14400,"running_seconds":10200,"parts":2,"scrap":0,"ideal_cycle_seconds":null,)"),
              std::string::npos) << json;
    // A period under way ends at now: what is still to come is no "No record".
    const std::string underWay =
        Fetch(Request("GET", "/api/machines/lathe/segments?from=2026-12-15T12:41:49.207Z&to=2026-12-15T15:41:49.207Z")).Body;
    EXPECT_NE(underWay.find(R"("end":"2026-12-15T13:41:49.207Z","state":"Running","category":"running","colour":"#388E3C"}],"totals")"),
              std::string::npos) << underWay;
    EXPECT_EQ(underWay.find("No record"), std::string::npos) << underWay;
}

// A self-signed certificate of localhost for a century, and its key.
constexpr const char* TestCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgDCCASWgAwIBAgIUL7u4Fz9xkhmI8mHqyQoMyxOL/rQwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJbG9jYWxob3N0MCAXDTI2MTIyMDAwMTM0OVoYDzIxMjYxMTI2
MDAxMzQ5WjAUMRIwEAYDVQQDDAlsb2NhbGhvc3QwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATUBxEdHcB36gnjSxk+QD8FDvbSWEVOMMMISgxZ3F9lyWxPDExl+AiA
O+nKKiRvup5U13BrrH+4czjGPqtSQxY8o1MwUTAdBgNVHQ4EFgQUQ8AaVYKKk4jm
kmaW7up1jvPM1RUwHwYDVR0jBBgwFoAUQ8AaVYKKk4jmkmaW7up1jvPM1RUwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEAr6WIGwQco4AlnO+yHYSW
i3nCsavRyrWSgm23h8N72FkCIQDoRVmrxeDKlORPpTcwYQ1lUcm1t3cgKYwsMTnF
iAHPyA==
-----END CERTIFICATE-----
)";
constexpr const char* TestKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgbFsC+oIErU2at7iN
pFNx7Vyi99OuRoNZyvlNSEtjxDChRANCAATUBxEdHcB36gnjSxk+QD8FDvbSWEVO
MMMISgxZ3F9lyWxPDExl+AiAO+nKKiRvup5U13BrrH+4czjGPqtSQxY8
-----END PRIVATE KEY-----
)";

// One exchange over TLS, the certificate taken as it comes.
std::string FetchOverTls(EventLoop& loop, std::uint16_t port, const std::string& request)
{
    std::string received;
    std::atomic<bool> done{false};
    std::thread client([&] {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* tls = SSL_new(context);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ConnectToLoopback(fd, port) && SSL_set_fd(tls, fd) == 1 && SSL_connect(tls) == 1 &&
            SSL_write(tls, request.data(), static_cast<int>(request.size())) > 0) {
            char buffer[4096];
            for (int got; (got = SSL_read(tls, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<std::size_t>(got));
        }
        SSL_free(tls);
        SSL_CTX_free(context);
        ::close(fd);
        done = true;
    });
    EXPECT_TRUE(RunLoopUntil(loop, [&] { return done.load(); }));
    client.join();
    return received;
}

TEST_F(PlantBoardServer, OverHttpsANonLoopbackBoardTakesLoginsWithASecureCookie)
{
    folder.writeFile("board.crt", TestCertificate);
    folder.writeFile("board.key", TestKey);
    BoardSettings tls = Settings("0.0.0.0");
    tls.CertFile = folder.file("board.crt");
    tls.KeyFile = folder.file("board.key");
    Start(tls);
    EXPECT_TRUE(board->Url().starts_with("https://")) << board->Url();
    const Reply login = Parse(FetchOverTls(loop, board->Port(), Request("POST", "/api/login", "", R"({"name":"bob","password":"mill-2"})")));
    EXPECT_EQ(login.Status, 200) << login.Head;
    EXPECT_TRUE(login.HeadHas("; HttpOnly; SameSite=Strict; Secure\r\n")) << login.Head;
    EXPECT_EQ(Parse(FetchOverTls(loop, board->Port(), Request("GET", "/api/machines"))).Status, 401) << "not public";
}

TEST_F(PlantBoardServer, TheReportsCsvIsCncTimerReportsByteForByte)
{
    const ScopedTimeZone zone("Asia/Shanghai");
    constexpr std::int64_t Day = 1797177600000;  // 2026-12-14T00:00:00+08:00
    {
        StateHistory history(folder.file("history.db"), {});
        history.Record({"lathe, 2", Day + 3600000, "Running", StateCategory::Running, 2, 0x388E3C});
        history.Record({"lathe, 2", Day + 7200500, "Feed hold", StateCategory::Hold, 1, 0xFBC02D});
        history.Record({"mill", Day + 1800000, "Idle", StateCategory::Idle, 0, 0x9E9E9E});
        history.Stop();
    }
    Start(Settings());
    const std::string report = folder.file("report.csv");
    ASSERT_EQ(std::system((BUILT_PROGRAM_FOLDER "/cnc-timer-report --history " + folder.file("history.db") +
                           " --from 2026-12-14 --to 2026-12-14 --by day --what categories > " + report).c_str()),
              0);
    const Reply csv = Fetch(Request("GET", "/api/report.csv?period=day&at=2026-12-14T10:00:00%2B08:00"));
    EXPECT_EQ(csv.Status, 200);
    EXPECT_TRUE(csv.HeadHas("Content-Type: text/csv"));
    EXPECT_EQ(csv.Body, folder.readFile("report.csv"));
    const std::string json = Fetch(Request("GET", "/api/report?period=day&at=2026-12-14T10:00:00%2B08:00")).Body;
    EXPECT_TRUE(json.starts_with(R"({"period":{"start":"2026-12-13T16:00:00.000Z","end":"2026-12-14T16:00:00.000Z"},"columns":["machine",)"))
        << json;
    EXPECT_NE(json.find(R"({"machine":"lathe, 2","period_start":"2026-12-14T00:00:00+08:00","period_end":"2026-12-15T00:00:00+08:00","running":3600.5,)"),
              std::string::npos) << json;
    EXPECT_EQ(Fetch(Request("GET", "/api/report?period=week")).Status, 400);
}

} // namespace
