// The line's records through the real vm612k: `report` on a store seeded
// with known units, as a table, CSV and JSON, its times local or zoned, the
// store a job names, and what is refused with which exit status. The
// aggregates themselves are tests/serial's.
#include "cli_support.h"

#include "job/job_check.h"
#include "serial/unit_records.h"

#if !defined(_WIN32)

namespace {

constexpr std::int64_t kNoon = 1796731200000;  // 2026-12-08T12:00:00Z
constexpr std::int64_t kMinute = 60000;

// Six units ten minutes apart from noon (UTC), a minute each: two stations
// of one programmer each, a failure at each, one module seated again.
std::vector<vmserial::UnitRow> sixUnits() {
    struct Unit {
        const char* station;
        const char* job;
        bool passed, first;
        const char* step;
        const char* kind;
    };
    const Unit units[] = {{"st-1", "chime", true, true, "", ""},        {"st-2", "chime", true, false, "", ""},
                          {"st-1", "chime", false, true, "verify", "content"},
                          {"st-2", "chime", false, true, "erase", "transfer"},
                          {"st-1", "chime", true, true, "", ""},        {"st-2", "bell", true, true, "", ""}};
    std::vector<vmserial::UnitRow> rows;
    for (int i = 0; i < 6; ++i) {
        vmserial::UnitRow r;
        r.run = "run-1";
        r.unit = i + 1;
        r.station = units[i].station;
        r.programmer = r.station == "st-1" ? "0" : "1";
        r.job = units[i].job;
        r.passed = units[i].passed;
        r.firstUnit = units[i].first;
        r.failedStep = units[i].step;
        r.failure = units[i].kind;
        r.seconds = 60;
        r.endedMs = kNoon + i * 10 * kMinute;
        r.time = "2026-12-08T12:" + std::to_string(i) + "0:00.000Z";
        r.record = "{}";
        rows.push_back(r);
    }
    return rows;
}

class ReportTest : public CliTest {
protected:
    std::string seed(const std::string& file = "records.db") {
        const std::string url = "sqlite:" + (dir_ / file).string();
        vmserial::openRecordStore(url)->putRecords(sixUnits());
        return url;
    }
};

}  // namespace

TEST_F(ReportTest, ATableOfEachGroupAndTheTotal) {
    const std::string url = seed();
    const CliRun table = run("report --store " + quote(url));
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, (Lines{"store: " + url, "units: all",
                                "station  units  passed  failed  yield  first-pass  units/h  failures",
                                "st-1         3       2       1  66.7%       66.7%      4.4  verify/content 1",
                                "st-2         3       2       1  66.7%       50.0%      4.4  erase/transfer 1",
                                "total        6       4       2  66.7%       60.0%      7.1  erase/transfer 1, "
                                "verify/content 1"}));
    const CliRun none = run("report --store " + quote(url) + " --since 2026-12-09Z");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, (Lines{"store: " + url, "units: ended from 2026-12-09T00:00:00.000Z", "no units recorded"}));
}

TEST_F(ReportTest, CsvHasAHeaderAndARowForEachGroup) {
    const std::string url = seed();
    const CliRun csv = run("report --store " + quote(url) + " --by failure --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, (Lines{"failure,units,passed,failed,yield,first_units,first_passed,first_pass_yield,"
                              "units_per_hour,failures",
                              "erase/transfer,1,0,1,0,1,0,0,60,erase/transfer=1", "pass,4,4,0,1,3,3,1,4.7,",
                              "verify/content,1,0,1,0,1,0,0,60,verify/content=1"}));
}

TEST_F(ReportTest, JsonGivesTheQueryTheGroupsAndTheTotalWhereverTheTimesZoneIsNamed) {
    const std::string url = seed();
    const std::string want =
        "{\"command\":\"report\",\"store\":\"" + url + "\",\"query\":{\"by\":\"job\",\"since\":"
        "\"2026-12-08T12:15:00.000Z\",\"until\":null},\"result\":\"ok\",\"exit_status\":0,\"groups\":["
        "{\"key\":\"bell\",\"units\":1,\"passed\":1,\"failed\":0,\"yield\":1.0,\"first_units\":1,\"first_passed\":1,"
        "\"first_pass_yield\":1.0,\"units_per_hour\":60.0,\"failures\":[]},"
        "{\"key\":\"chime\",\"units\":3,\"passed\":1,\"failed\":2,\"yield\":0.3333,\"first_units\":3,"
        "\"first_passed\":1,\"first_pass_yield\":0.3333,\"units_per_hour\":8.6,\"failures\":["
        "{\"step\":\"erase\",\"kind\":\"transfer\",\"units\":1},{\"step\":\"verify\",\"kind\":\"content\",\"units\":1}]}],"
        "\"total\":{\"units\":4,\"passed\":2,\"failed\":2,\"yield\":0.5,\"first_units\":4,\"first_passed\":2,"
        "\"first_pass_yield\":0.5,\"units_per_hour\":7.7,\"failures\":[{\"step\":\"erase\",\"kind\":\"transfer\","
        "\"units\":1},{\"step\":\"verify\",\"kind\":\"content\",\"units\":1}]}}";
    // The same moment in UTC, with an offset, and in the local time of a
    // zone eight hours east (POSIX TZ: no zone files needed).
    for (const char* since : {"2026-12-08T12:15Z", "2026-12-08T20:15:00+08:00", "2026-12-08T20:15"}) {
        const CliRun json = run("report --store " + quote(url) + " --by job --json --since " + std::string(since),
                                "env -u VM612K_SIM TZ=CST-8");
        ASSERT_EQ(json.status, 0) << since << ": " << json.err;
        EXPECT_EQ(json.out, Lines{want}) << since;
    }
    // A day alone is its local midnight; --until takes nothing at or after it.
    const CliRun day = run("report --store " + quote(url) + " --json --since 2026-12-08 --until 2026-12-08T20:20",
                           "env -u VM612K_SIM TZ=CST-8");
    ASSERT_EQ(day.status, 0) << day.err;
    EXPECT_NE(day.out.at(0).find("\"since\":\"2026-12-07T16:00:00.000Z\",\"until\":\"2026-12-08T12:20:00.000Z\""),
              std::string::npos) << day.out[0];
    EXPECT_NE(day.out[0].find("\"total\":{\"units\":2,"), std::string::npos) << day.out[0];
}

TEST_F(ReportTest, AJobsRecordsAreInTheFileBesideItFromAnyFolder) {
    if (!vmjob::jobsSupported()) GTEST_SKIP() << "this build reads no jobs";
    fs::create_directories(dir_ / "jobs");
    fs::create_directories(dir_ / "elsewhere");
    image("jobs/image.bin", 4096);
    ASSERT_EQ(run("job new jobs/job.toml --image jobs/image.bin -s 2Mbit --name chime").status, 0);
    const std::string url = seed("jobs/chime.serials.db");
    const CliRun ran = shell("cd elsewhere && env -u VM612K_SIM " + quote(VM612K_CLI_PATH) +
                             " report --job ../jobs/job.toml --by day");
    ASSERT_EQ(ran.status, 0) << ran.err;
    ASSERT_EQ(ran.out.size(), 5u) << joinedForTest(ran.out);
    EXPECT_EQ(ran.out[0], "store: " + url);
    EXPECT_EQ(ran.out[3].substr(0, 20), "2026-12-08      6   ");
    EXPECT_EQ(ran.out[4].substr(0, 20), "total           6   ");
}

TEST_F(ReportTest, WhatCannotBeDoneIsRefusedWithItsExitStatus) {
    const std::string url = seed();
    const struct {
        std::string args;
        int status;
        std::string words;
    } cases[] = {
        {"report", 2, "report takes one of --job JOB.toml and --store URL"},
        {"report --store " + url + " --job x.toml", 2, "report takes one of"},
        {"report --store " + url + " --json --csv", 2, "--json or --csv, not both"},
        {"report --store " + url + " --by week", 2, "--by"},
        {"report --store " + url + " --since 2026-12-8", 2, "--since takes a time as"},
        {"report --store " + url + " --since '2026-12-08 17:00'", 2, "not '2026-12-08 17:00'"},
        {"report --store " + url + " --since 2026-02-30", 2, "--since takes"},
        {"report --store " + url + " --until 2026-12-08T24:00", 2, "--until takes"},
        {"report --store " + url + " --since 2026-12-08T17:00+8", 2, "--since takes"},
        {"report --store " + url + " --since yesterday", 2, "--since takes"},
        {"report --store " + url + " --since 2026-12-09 --until 2026-12-08", 2, "--since must come before --until"},
        {"report --store " + url + " --serve 8080 --by job", 2, "--serve shows the line today"},
        {"report --store mysql://host/db", 2, "mysql://host/db"},
        {"report --job missing.toml", 2, "missing.toml"},
        {"report --store sqlite:" + (dir_ / "none.db").string(), 3, "does not exist"},
        {"report --store 'postgresql://u:secret@127.0.0.1:1/db?connect_timeout=2'", 3, "postgresql://u@127.0.0.1:1/db"},
        // libpq's other password keys, and a key it reads with its escapes undone.
        {"report --store 'postgresql://u@127.0.0.1:1/db?sslpassword=secret&connect_timeout=2'", 3, "?connect_timeout=2"},
        {"report --store 'postgresql://u@127.0.0.1:1/db?pass%77ord=secret&connect_timeout=2'", 3, "?connect_timeout=2"},
        {"report --store 'postgresql://u:secret%zz@127.0.0.1:1/db'", 3, "invalid percent-encoded token"},
        {"report --store 'mysql://u:secret@host/db'", 2, "mysql://u@host/db"},
    };
    for (const auto& c : cases) {
        const CliRun ran = run(c.args);
        EXPECT_EQ(ran.status, c.status) << c.args << ": " << ran.err;
        EXPECT_NE(ran.err.find(c.words), std::string::npos) << c.args << ": " << ran.err;
        EXPECT_EQ(ran.err.find("secret"), std::string::npos) << ran.err;
        EXPECT_LE(std::count(ran.err.begin(), ran.err.end(), '\n'), 2) << ran.err;  // the error, and where help is
    }
    EXPECT_FALSE(fs::exists(dir_ / "none.db")) << "a report makes no store";
    const CliRun json = run("report --store 'postgresql://u:secret@127.0.0.1:1/db' --json");
    ASSERT_EQ(json.out.size(), 1u);
    EXPECT_NE(json.out[0].find("\"store\":\"postgresql://u@127.0.0.1:1/db\",\"query\":{\"by\":\"station\","
                               "\"since\":null,\"until\":null},\"result\":\"store-unreachable\",\"exit_status\":3,"
                               "\"error\":\""),
              std::string::npos)
        << json.out[0];
    EXPECT_EQ(json.out[0].find("secret"), std::string::npos);
}

// A report changes nothing: it reads a store where nothing can be written.
TEST_F(ReportTest, AStoreOnAReadOnlyFolderIsRead) {
    fs::create_directories(dir_ / "ro");
    const std::string url = seed("ro/records.db");
    const std::string reader = readOnlyRunner(dir_ / "ro");
    if (reader.empty()) GTEST_SKIP() << "no way here to run vm612k where it can't write";
    const CliRun table = shell(reader + " report --store " + quote(url) + " --by job");
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_EQ(table.out.size(), 6u) << joinedForTest(table.out);
    EXPECT_EQ(table.out[5].rfind("total      6       4", 0), 0u) << table.out[5];
    EXPECT_EQ(fs::exists(dir_ / "ro/records.db-wal"), false);
}

// A station name or failure with a tab or a line end keeps to its row in
// the table; CSV quotes it and JSON gives it exactly.
TEST_F(ReportTest, ControlCharactersKeepToTheirRow) {
    std::vector<vmserial::UnitRow> rows = sixUnits();
    for (vmserial::UnitRow& r : rows)
        if (r.station == "st-2") r.station = "st\n2\tB\x1b[2J";
    const std::string url = "sqlite:" + (dir_ / "records.db").string();
    vmserial::openRecordStore(url)->putRecords(rows);
    const CliRun table = run("report --store " + quote(url));
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_EQ(table.out.size(), 6u) << joinedForTest(table.out);
    EXPECT_EQ(table.out[3].rfind("st\\n2\\tB\\x1B[2J      3   ", 0), 0u) << table.out[3];
    const CliRun csv = run("report --store " + quote(url) + " --csv");
    EXPECT_NE(joinedForTest(csv.out).find("\n\"st\n2\tB\x1b[2J\",3,"), std::string::npos) << joinedForTest(csv.out);
    const CliRun json = run("report --store " + quote(url) + " --json");
    EXPECT_NE(json.out.at(0).find("\"key\":\"st\\n2\\tB\\u001b[2J\""), std::string::npos) << json.out[0];
}

#endif  // !_WIN32
