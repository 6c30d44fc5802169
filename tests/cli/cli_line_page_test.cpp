// `vm612k report --serve`: the line's page and /api/line on loopback while
// two emulated stations run on one store, a 503 while the store is not
// there or can't be reached, and SIGTERM ends it.
#include "line_support.h"

#include <poll.h>
#include <spawn.h>

#include <chrono>

#include "tests/support/web/raw_client.h"

#if !defined(_WIN32)

namespace {

using namespace linetest;
using nlohmann::json;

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
    std::string contentType, body;
};

Reply get(int port, const std::string& path) {
    const std::string reply = webtest::get(port, path);
    return {webtest::statusOf(reply), webtest::headerOf(reply, "Content-Type"), webtest::bodyOf(reply)};
}

// A store of one unit of `station`, at `file`, written and closed.
void storeOf(const fs::path& file, const std::string& station) {
    vmserial::UnitRow row;
    row.run = "run-" + station;
    row.unit = 1;
    row.station = station;
    row.passed = true;
    row.endedMs = 1796731200000;
    row.time = "2026-12-08T12:00:00.000Z";
    row.record = "{}";
    vmserial::openRecordStore("sqlite:" + file.string())->putRecords({row});
}

std::string firstStation(const Reply& reply) {
    const json line = json::parse(reply.body, nullptr, false);
    return line.contains("stations") && !line["stations"].empty() ? line["stations"][0]["station"].get<std::string>()
                                                                   : "";
}

// /api/line's reply once it is `status` (with `station` first, when given),
// asking a few times a second for at most twenty seconds: a reply is kept
// a second.
Reply replyOnce(int port, int status, const std::string& station = "") {
    Reply reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (((reply = get(port, "/api/line")).status != status || (!station.empty() && firstStation(reply) != station)) &&
           std::chrono::steady_clock::now() < end) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 100);
    }
    return reply;
}

}  // namespace

// The page reads the file at its path: one removed is a 503 until a store is
// there again, one replaced is read no more; and it answers to no other
// site's name (DNS rebinding).
TEST_F(LineTest, ThePageReadsTheFileAtItsPathAndAnswersToItsOwnHostAlone) {
    const fs::path file = dir_ / "line.db";
    storeOf(file, "st-old");
    Server server = serve({"--serve", "127.0.0.1:0", "--store", url()});
    const int port = server.port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(firstStation(replyOnce(port, 200, "st-old")), "st-old");
    const std::string rebound =
        webtest::roundTrip(port, "GET /api/line HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) + "\r\n\r\n");
    EXPECT_EQ(webtest::statusOf(rebound), 421);
    EXPECT_EQ(rebound.find("st-old"), std::string::npos);

    const auto removeStore = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    };
    removeStore();
    const Reply gone = replyOnce(port, 503);
    ASSERT_EQ(gone.status, 503) << gone.body;
    EXPECT_NE(json::parse(gone.body)["error"].get<std::string>().find("is gone"), std::string::npos) << gone.body;
    storeOf(file, "st-new");
    EXPECT_EQ(firstStation(replyOnce(port, 200, "st-new")), "st-new");

    // Another store put in its place while the page reads it.
    storeOf(dir_ / "other.db", "st-other");
    removeStore();
    fs::rename(dir_ / "other.db", file);
    const Reply replaced = replyOnce(port, 200, "st-other");
    EXPECT_EQ(firstStation(replaced), "st-other") << replaced.body;
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(LineTest, TheLinePageGivesEveryStationOnLoopbackAndStopsOnSigterm) {
    Server early = serve({"--serve", "127.0.0.1:0", "--store", url()});
    const int earlyPort = early.port();
    ASSERT_NE(earlyPort, 0);
    // No store yet: the page is told why, and the server goes on.
    const Reply missing = get(earlyPort, "/api/line");
    EXPECT_EQ(missing.status, 503) << missing.contentType;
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
    ASSERT_EQ(reply.status, 200) << reply.contentType << reply.body;
    EXPECT_NE(reply.contentType.find("application/json"), std::string::npos) << reply.contentType;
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
    EXPECT_NE(page.contentType.find("text/html"), std::string::npos) << page.contentType;
    EXPECT_EQ(get(earlyPort, "/api/lines").status, 404);
    EXPECT_EQ(early.stop(), 0);
}

TEST_F(LineTest, AStoreThatCannotBeReachedIsA503AndTheServerGoesOn) {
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
