// The line's records from real runs: two emulated stations write to one
// SQLite store at once, and `vm612k report` gives the totals their audit
// logs hold; `report --serve` gives the same stations on /api/line over
// loopback, a 503 while the store is not there, and stops on SIGTERM.
#include "cli_support.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "serial/unit_row.h"

#if !defined(_WIN32)

namespace {

using nlohmann::json;

// Per group key: units, passed, first units, first passed, and failures "step/kind" -> units.
struct Counts {
    std::uint64_t units = 0, passed = 0, firstUnits = 0, firstPassed = 0;
    std::map<std::string, std::uint64_t> failures;
    bool operator==(const Counts&) const = default;
};

std::vector<vmserial::UnitRow> logRows(const fs::path& log) {
    std::vector<vmserial::UnitRow> rows;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::string error;
        const std::optional<vmserial::UnitRow> row = vmserial::unitRowOf(line, &error);
        EXPECT_TRUE(row) << error << ": " << line;
        if (row) rows.push_back(*row);
    }
    return rows;
}

void add(Counts& c, const vmserial::UnitRow& r) {
    ++c.units;
    c.passed += r.passed;
    c.firstUnits += r.firstUnit;
    c.firstPassed += r.firstUnit && r.passed;
    if (!r.passed) ++c.failures[r.failedStep + "/" + r.failure];
}

Counts countsOf(const json& group) {
    Counts c{group["units"], group["passed"], group["first_units"], group["first_passed"], {}};
    for (const json& f : group["failures"]) c.failures[f["step"].get<std::string>() + "/" + f["kind"].get<std::string>()] = f["units"];
    return c;
}

// A child vm612k whose stderr the test reads through a pipe.
struct Server {
    pid_t pid = -1;
    int err = -1;
    ~Server() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (err >= 0) ::close(err);
    }
    // The port of its "listening on http://127.0.0.1:PORT/" line; 0 when none
    // came within ten seconds.
    int port() {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find("/\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{err, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(err, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t at = text.find("listening on http://127.0.0.1:");
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 30);
    }
    // Its exit status after SIGTERM; -1 when it ran on past ten seconds.
    int stop() {
        ::kill(pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int raw = 0;
        while (::waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);  // a bounded look at the child, not an order between threads
        }
        pid = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
};

Server serve(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> words = {VM612K_CLI_PATH, "report"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Server server;
    EXPECT_EQ(::posix_spawn(&server.pid, VM612K_CLI_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    server.err = fds[0];
    return server;
}

struct Reply {
    int status = 0;
    std::string head, body;
};

// One GET on loopback, each read and write bounded by ten seconds.
Reply get(int port, const std::string& path) {
    Reply reply;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval bound{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string text;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[8192];
            for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(s);
    const std::size_t split = text.find("\r\n\r\n");
    if (text.size() < 12 || split == std::string::npos) return reply;
    reply.status = std::atoi(text.c_str() + 9);
    reply.head = text.substr(0, split);
    reply.body = text.substr(split + 4);
    return reply;
}

class LineTest : public CliTest {
protected:
    static bool servesPages() {
#if defined(VM612K_SERVES_PAGES)
        return true;
#else
        return false;
#endif
    }
    // Two stations at once on one store: s1's programmer 1 sends a page
    // with a wrong sum; at s2's programmer 1 each module is pulled a
    // millisecond after it is seated, whatever step its unit is at.
    void runTwoStations() {
        std::ofstream(dir_ / "image.bin", std::ios::binary) << std::string(16384, '\x5A');
        const std::string store = " --store " + quote(url());
        const auto station = [&](const std::string& name, const std::string& fault) {
            return quote(VM612K_CLI_PATH) + " -q --sim=programmers=2,erase_ms=0,size=256Kbit,swap_ms=1," + fault +
                   ",file=" + quote((dir_ / (name + ".bin")).string()) + " station image.bin -s 256Kbit --count 10 --log " +
                   name + ".log --station-name " + name + store + " >/dev/null";
        };
        const CliRun both = shell("env -u VM612K_SIM sh -c " +
                                  quote(station("s1", "badsum=3@1") + " & a=$!; " + station("s2", "pull_ms=1@1") +
                                        "; b=$?; wait $a; echo $? $b"));
        ASSERT_EQ(both.out.size(), 1u) << both.err;
        EXPECT_TRUE(both.out[0] == "1 0" || both.out[0] == "1 1") << both.out[0] << both.err;  // s1 had a unit fail
    }
    std::string url() const { return "sqlite:" + (dir_ / "line.db").string(); }
    std::vector<vmserial::UnitRow> records() {
        std::vector<vmserial::UnitRow> rows = logRows(dir_ / "s1.log");
        for (const vmserial::UnitRow& r : logRows(dir_ / "s2.log")) rows.push_back(r);
        return rows;
    }
};

}  // namespace

TEST_F(LineTest, AReportOfTwoStationsRunsGivesWhatTheirLogsHold) {
    runTwoStations();
    const std::vector<vmserial::UnitRow> rows = records();
    ASSERT_EQ(rows.size(), 20u);
    for (const char* by : {"station", "programmer", "failure"}) {
        std::map<std::string, Counts> want;
        for (const vmserial::UnitRow& r : rows) {
            const std::string key = std::string(by) == "station"      ? r.station
                                    : std::string(by) == "programmer" ? r.station + "/" + r.programmer
                                    : r.passed                        ? "pass"
                                                                      : r.failedStep + "/" + r.failure;
            add(want[key], r);
        }
        const CliRun ran = run("report --store " + quote(url()) + " --json --by " + by);
        ASSERT_EQ(ran.status, 0) << ran.err;
        const json report = json::parse(ran.out.at(0));
        std::map<std::string, Counts> got;
        for (const json& group : report["groups"]) got[group["key"]] = countsOf(group);
        EXPECT_EQ(got.size(), want.size()) << by;
        for (const auto& [key, counts] : want) EXPECT_TRUE(got[key] == counts) << by << " " << key;
        EXPECT_EQ(report["total"]["units"], 20) << by;
    }
}

TEST_F(LineTest, TheLinePageGivesEveryStationOnLoopbackAndStopsOnSigterm) {
    if (!servesPages()) GTEST_SKIP() << "this build serves no pages";
    Server early = serve({"--serve", "127.0.0.1:0", "--store", url()});
    const int earlyPort = early.port();
    ASSERT_NE(earlyPort, 0);
    // No store yet: the page is told why, and the server goes on.
    const Reply missing = get(earlyPort, "/api/line");
    EXPECT_EQ(missing.status, 503) << missing.head;
    EXPECT_NE(json::parse(missing.body)["error"].get<std::string>().find("does not exist yet"), std::string::npos);
    EXPECT_EQ(get(earlyPort, "/").status, 200);

    runTwoStations();
    const std::vector<vmserial::UnitRow> rows = records();
    // The 503 is kept a second at most: ask again until the store answers.
    Reply reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((reply = get(earlyPort, "/api/line")).status != 200 && std::chrono::steady_clock::now() < end) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 100);
    }
    ASSERT_EQ(reply.status, 200) << reply.head << reply.body;
    EXPECT_NE(reply.head.find("application/json"), std::string::npos) << reply.head;
    const json line = json::parse(reply.body);
    EXPECT_EQ(line["store"], url());
    const std::int64_t dayStart = vmserial::isoUtcMs(line["day_start"]).value_or(0);
    ASSERT_EQ(line["stations"].size(), 2u);
    std::uint64_t allUnits = 0;
    for (const json& s : line["stations"]) {
        const std::string name = s["station"];
        Counts want;
        std::string last;
        for (const vmserial::UnitRow& r : rows) {
            if (r.station != name) continue;
            last = std::max(last, r.time);
            if (r.endedMs >= dayStart) add(want, r);
        }
        EXPECT_EQ(s["last_unit"], last) << name;
        EXPECT_EQ(s["units"], want.units) << name;
        EXPECT_EQ(s["passed"], want.passed) << name;
        std::map<std::string, std::uint64_t> failures;
        for (const json& f : s["failures"]) failures[f["step"].get<std::string>() + "/" + f["kind"].get<std::string>()] = f["units"];
        EXPECT_EQ(failures, want.failures) << name;
        allUnits += want.units;
    }
    EXPECT_EQ(line["totals"]["units"], allUnits);
    const Reply page = get(earlyPort, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("text/html"), std::string::npos) << page.head;
    EXPECT_EQ(get(earlyPort, "/api/lines").status, 404);
    EXPECT_EQ(early.stop(), 0);
}

TEST_F(LineTest, AStoreThatCannotBeReachedIsA503AndTheServerGoesOn) {
    if (!servesPages()) GTEST_SKIP() << "this build serves no pages";
    Server server = serve({"--serve", "0", "--store", "postgresql://u:secret@127.0.0.1:1/db"});
    const int port = server.port();
    ASSERT_NE(port, 0);
    for (int i = 0; i < 2; ++i) {
        const Reply reply = get(port, "/api/line");
        EXPECT_EQ(reply.status, 503);
        const json body = json::parse(reply.body);
        EXPECT_EQ(body["store"], "postgresql://u@127.0.0.1:1/db");
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << reply.body;
    }
    EXPECT_EQ(server.stop(), 0);
    const CliRun taken = run("report --serve 127.0.0.1:99999 --store " + quote(url()));
    EXPECT_EQ(taken.status, 2) << taken.err;
}

#endif  // !_WIN32
