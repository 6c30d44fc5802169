// Production jobs through the real vm612k, signed by the stock minisign:
// a signed job runs and its records carry the job; each tampering is
// refused before anything reaches the flash; malformed jobs name their line
// and key; `job new` and `job check` agree.
#include "cli_support.h"

#include <functional>

#include "job/job_check.h"

#if !defined(_WIN32)

namespace {

class JobTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        if (!vmjob::jobsSupported()) GTEST_SKIP() << "this build reads no jobs";
        if (shell("command -v minisign >/dev/null").status != 0) GTEST_SKIP() << "no minisign";
    }
    // A key pair without a password: NAME.pub, NAME.sec.
    void makeKey(const std::string& name) {
        ASSERT_EQ(shell("minisign -G -W -p " + name + ".pub -s " + name + ".sec >/dev/null").status, 0);
    }
    void sign(const std::string& file, const std::string& key, const std::string& extra = "") {
        ASSERT_EQ(shell("minisign -S -s " + key + ".sec -m " + file + " " + extra + " >/dev/null").status, 0);
    }
    // job.toml for a 100000-byte image.bin on a 2 Mbit flash.
    void makeJob(const std::string& options = "") {
        image("image.bin", 100000);
        const CliRun made = run("job new job.toml --image image.bin -s 2Mbit " + options);
        ASSERT_EQ(made.status, 0) << made.err;
    }
    std::string simArgs() { return "--sim=erase_ms=0,size=2Mbit,file=" + (dir_ / "flash.bin").string(); }
    void edit(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = slurp(dir_ / file);
        ASSERT_NE(text.find(from), std::string::npos) << from;
        text.replace(text.find(from), from.size(), to);
        std::ofstream(dir_ / file, std::ios::binary) << text;
    }
};

}  // namespace

TEST_F(JobTest, ASignedJobRunsAndItsRecordsCarryTheJob) {
    makeKey("line");
    makeJob("--name chime-v3");
    edit("job.toml", "name = 'chime-v3'", "name = 'chime-v3'\nrevision = '3.1'");
    sign("job.toml", "line", "-t 'released by test'");
    const CliRun ran =
        run(simArgs() + " onekey --job job.toml --trust line.pub --all --log audit.log");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err.find("not signed"), std::string::npos);
    EXPECT_EQ(slurp(dir_ / "flash.bin").substr(0, 100000), slurp(dir_ / "image.bin"));

    const std::string record = slurp(dir_ / "audit.log");
    // minisign prints the id without leading zeros: up to the line's end.
    const std::string pub = slurp(dir_ / "line.pub");
    const std::size_t idAt = std::string("untrusted comment: minisign public key ").size();
    const std::string keyId = pub.substr(idAt, pub.find('\n') - idAt);
    const CliRun sums = shell("sha256sum job.toml image.bin");
    ASSERT_EQ(sums.out.size(), 2u);
    for (const std::string& field : std::vector<std::string>{"\"job\":\"chime-v3\"", "\"job_revision\":\"3.1\"", "\"flash_size\":262144",
          std::string("\"job_sha256\":\"") + sums.out[0].substr(0, 64) + "\"",
          std::string("\"image_sha256\":\"") + sums.out[1].substr(0, 64) + "\"",
          "\"signer\":\"" + keyId + "\"", std::string("\"signed_comment\":\"released by test\"")}) {
        EXPECT_NE(record.find(field), std::string::npos) << field << " in " << record;
    }
}

TEST_F(JobTest, AnUnsignedJobRunsOnAStationAndSaysSoOnce) {
    makeJob("--no-verify");
    const CliRun ran = run(simArgs() + " station --job job.toml --count 1 --log audit.log");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::size_t first = ran.err.find("not signed");
    ASSERT_NE(first, std::string::npos) << ran.err;
    EXPECT_EQ(ran.err.find("not signed", first + 1), std::string::npos) << ran.err;
    const std::string record = slurp(dir_ / "audit.log");
    EXPECT_NE(record.find("\"steps\":[\"erase\",\"program\"]"), std::string::npos) << record;
    EXPECT_NE(record.find("\"signer\":null,\"signed_comment\":null"), std::string::npos) << record;
}

TEST_F(JobTest, EveryTamperingIsRefusedBeforeTheFlash) {
    struct Case {
        const char* what;
        std::function<void()> tamper;
        const char* reason;
    };
    const Case cases[] = {
        {"job edited after signing", [&] { edit("job.toml", "erase = true", "erase = false"); },
         "does not match the file"},
        {"image changed after signing", [&] { image("image.bin", 99999); }, "not the job's"},
        {"signed by another key", [&] { makeKey("other"); sign("job.toml", "other"); }, "not trusted"},
        {"truncated signature",
         [&] {
             const std::string sig = slurp(dir_ / "job.toml.minisig");
             std::ofstream(dir_ / "job.toml.minisig", std::ios::binary) << sig.substr(0, sig.size() - 30);
         },
         "not a minisign signature"},
        {"no signature", [&] { fs::remove(dir_ / "job.toml.minisig"); }, "can't be read"},
        {"comment edited", [&] { edit("job.toml.minisig", "\ntrusted comment: ", "\ntrusted comment: x"); },
         "trusted comment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        makeKey("line");
        makeJob();
        sign("job.toml", "line");
        c.tamper();
        for (const std::string& command : {std::string("onekey --all"), std::string("station --count 1")}) {
            const CliRun ran = run(simArgs() + " " + command + " --job job.toml --trust line.pub");
            EXPECT_EQ(ran.status, 2) << command;
            EXPECT_NE(ran.err.find(c.reason), std::string::npos) << ran.err;
            EXPECT_NE(ran.err.find("nothing started"), std::string::npos) << ran.err;
            EXPECT_FALSE(fs::exists(dir_ / "flash.bin")) << "the emulator was started";
        }
        EXPECT_EQ(run("job check job.toml --trust line.pub").status, 2);
    }
}

TEST_F(JobTest, MalformedJobsNameTheirLineAndKey) {
    makeJob();
    const std::string whole = slurp(dir_ / "job.toml");
    const struct {
        std::string from, to, where;
    } faults[] = {
        {"[steps]", "[step]", "job.toml:11: step: unknown table"},
        {"erase = true", "erase = 'yes'", "job.toml:12: steps.erase: must be true, false or \"if-needed\""},
        {"size = '2Mbit'", "size = '3Mbit'", "job.toml:9: flash.size: unknown flash size"},
        {"size = '2Mbit'", "size = '512Kbit'", "job.toml:9: flash.size: "},
        {"file = 'image.bin'", "file = 'gone.bin'", "job.toml:5: image.file: "},
        {"sha256 = '", "sha256 = '0", "job.toml:6: image.sha256: must be 64"},
        {"name = 'image'\n", "", "job.toml:1: job.name: missing"},
        {"program = true\nverify = true", "program = false\nverify = true\n[serial]\noffset = 0\nformat = 'u16le'\n"
         "first = 1\nlast = 9", "job.toml:13: steps.program: must be true with [serial]"},
    };
    for (const auto& fault : faults) {
        std::string text = whole;
        text.replace(text.find(fault.from), fault.from.size(), fault.to);
        std::ofstream(dir_ / "job.toml", std::ios::binary) << text;
        const CliRun checked = run("job check job.toml");
        EXPECT_EQ(checked.status, 2) << fault.to;
        EXPECT_NE(checked.err.find(fault.where), std::string::npos) << fault.where << " in " << checked.err;
        const CliRun ran = run(simArgs() + " station --job job.toml --count 1");
        EXPECT_EQ(ran.status, 2);
        EXPECT_NE(ran.err.find(fault.where), std::string::npos) << ran.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "flash.bin"));
}

TEST_F(JobTest, JobNewThenJobCheckRoundTrips) {
    image("image.bin", 70000);
    fs::create_directories(dir_ / "jobs");
    ASSERT_EQ(run("-s 1Mbit job new jobs/a.toml --image image.bin --name a_1 --no-program").status, 0);
    const CliRun again = run("job new jobs/a.toml --image image.bin -s 1Mbit");
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos);

    const CliRun checked = run("job check jobs/a.toml --json");
    ASSERT_EQ(checked.status, 0) << checked.err;
    const std::string json = joinedForTest(checked.out);
    const std::string sha = shell("sha256sum image.bin").out.at(0).substr(0, 64);
    std::uint64_t sum = 0;
    for (unsigned char c : slurp(dir_ / "image.bin")) sum += c;
    char checksum[32];
    std::snprintf(checksum, sizeof checksum, "0x%llX", static_cast<unsigned long long>(sum));
    for (const std::string& field : std::vector<std::string>{"\"job\":\"a_1\"", std::string("\"image\":\"image.bin\""),
          std::string("\"image_size\":70000"), "\"image_sha256\":\"" + sha + "\"",
          "\"image_checksum\":\"" + std::string(checksum) + "\"", std::string("\"flash_size\":\"1Mbit\""),
          std::string("\"steps\":[\"erase\",\"verify\"]"), std::string("\"signed\":false")}) {
        EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
    }
    EXPECT_EQ(run("job new b.toml --image image.bin -s 256Kbit").status, 2) << "larger than the flash";
}

// A store's password is never shown: not by job check, in its lines or its
// JSON, nor by a station that can't reach the store, nor in a refusal.
TEST_F(JobTest, TheStoresPasswordIsNeverShown) {
    makeJob("--name chime");
    std::ofstream(dir_ / "job.toml", std::ios::app)
        << "\n[serial]\noffset = 0x100\nformat = 'ascii-dec'\nwidth = 6\nfirst = 1\nlast = 9\nstore = "
           "'postgresql://line:SECRET@127.0.0.1:1/line?sslpassword=SECRET&pass%77ord=SECRET&connect_timeout=2'\n";
    for (const std::string json : {"", " --json"}) {
        const CliRun checked = run("job check job.toml" + json);
        ASSERT_EQ(checked.status, 0) << checked.err;
        const std::string out = joinedForTest(checked.out);
        EXPECT_NE(out.find("postgresql://line@127.0.0.1:1/line?connect_timeout=2"), std::string::npos) << out;
        EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
    }
    const CliRun station = run(simArgs() + " station --job job.toml --count 1");
    EXPECT_EQ(station.status, 3) << station.err;
    EXPECT_NE(station.err.find("postgresql://line@127.0.0.1:1/line"), std::string::npos) << station.err;
    EXPECT_EQ(station.err.find("SECRET"), std::string::npos) << station.err;
    edit("job.toml", "'postgresql://", "'mysql://");
    const CliRun refused = run("job check job.toml");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("mysql://line@127.0.0.1:1/line"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("SECRET"), std::string::npos) << refused.err;
}

TEST_F(JobTest, AJobAndTheOptionsItReplacesAreAUsageError) {
    makeJob();
    for (const std::string& args : std::vector<std::string>{"-s 2Mbit station --job job.toml", std::string("station image.bin --job job.toml"),
          std::string("station --job job.toml --no-verify"),
          std::string("station --job job.toml --expect-checksum 0x1"), std::string("onekey --job job.toml"),
          std::string("station image.bin --trust x.pub"), std::string("-s 2Mbit station")}) {
        const CliRun ran = run(simArgs() + " " + args);
        EXPECT_EQ(ran.status, 2) << args;
        EXPECT_NE(ran.err.find("vm612k: "), std::string::npos) << args;
    }
    EXPECT_FALSE(fs::exists(dir_ / "flash.bin"));
}

#endif  // !_WIN32
