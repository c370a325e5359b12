// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/DshUsageAdapter.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/NodeDshLogReader.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;

namespace {

// Noon UTC on a fixed day. The ages of the logs, the day in the fingerprint and the start handed
// to the reader are worked out from it, so moving it also means changing the literal event time
// and the "d=2026-12-19" texts below.
const auto dshNow = sys_days(2026y / December / 19) + hours(12);

// Stands in for the Node process: it answers with the text in output and records what it was
// asked. Tests keep their own shared_ptr to it, so they can change output between two calls of the
// same adapter.
class ScriptedReader final : public DshLogReading {
public:
    std::string output = R"({"sessions":[],"events":[],"unreadable":0})";
    // Mutable because read is const in the interface, yet has to leave its arguments behind for
    // the test to check.
    mutable std::vector<std::string> roots;
    mutable double since = 0;
    // The roots come by value, so the coroutine frame owns them and they can be moved into the
    // field. The body reaches the fields through this, so the reader has to outlive the coroutine.
    platform::Async<std::string> read(std::vector<std::string> given,
                                      double sinceMilliseconds) const override {
        roots = std::move(given);
        since = sinceMilliseconds;
        co_return output;
    }
};

// A UTC calendar keeps the day boundary independent of the machine's zone. The file system is the
// real one, so tests that look for logs need a temporary home.
AdapterEnvironment dshEnvironment(const std::string& home) {
    AdapterEnvironment env;
    env.home = home;
    env.now = dshNow;
    env.calendar = domain::AppCalendar{"gregorian", "UTC"};
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    return env;
}

// Splits the time into whole seconds and the remaining microseconds, as timeval wants them, and
// sets access and modification time alike. The ASSERT leaves just this helper on failure; the
// calling test goes on with a failure recorded.
void dshSetModified(const std::filesystem::path& file, system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto whole = duration_cast<seconds>(since);
    const auto micros = duration_cast<microseconds>(since - whole);
    const struct timeval times[2] = {{whole.count(), micros.count()}, {whole.count(), micros.count()}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

} // namespace

// The expected lists fix the order as well: dsh's own root, the daemon's root, then the one from
// DSH_HOME. A relative ZENTROVA_HOME_DIR falls back to the default, and an absolute one is
// normalised, so "/srv/z/./home/" becomes "/srv/z/home". DSH_HOME adds nothing when it repeats the
// first root or contains a comma, and "/" must give "/sessions" without a doubled slash.
TEST(DshUsageAdapterTest, SessionRoots) {
    const std::string own = "/home/ann/.dsh/sessions";
    const std::string daemon = "/home/ann/.zentrova/zentrova-dsh/sessions";
    const struct {
        std::map<std::string, std::string> variables;
        std::vector<std::string> roots;
    } cases[] = {
        {{}, {own, daemon}},
        {{{"ZENTROVA_HOME_DIR", "relative/home"}}, {own, daemon}},
        {{{"ZENTROVA_HOME_DIR", "/srv/z/./home/"}}, {own, "/srv/z/home/zentrova-dsh/sessions"}},
        {{{"DSH_HOME", "/home/ann/.dsh"}}, {own, daemon}},
        {{{"DSH_HOME", "/opt/dsh"}}, {own, daemon, "/opt/dsh/sessions"}},
        {{{"DSH_HOME", "/opt/a,b"}}, {own, daemon}},
        {{{"DSH_HOME", "/"}}, {own, daemon, "/sessions"}},
    };
    for (const auto& c : cases) {
        auto env = dshEnvironment("/home/ann");
        env.environment = c.variables;
        // These paths need not exist: sessionRoots lists candidates, and collect is what drops the
        // absent ones.
        EXPECT_EQ(DshUsageAdapter::sessionRoots(env), c.roots)
            << (c.variables.empty() ? "" : c.variables.begin()->second);
        // The instance method has to agree with the static one; the reader is there just to
        // construct the adapter.
        EXPECT_EQ(DshUsageAdapter(std::make_shared<ScriptedReader>()).roots(env), c.roots);
    }
}

TEST(DshUsageAdapterTest, DetectAndFingerprint) {
    zentrova::testing::TempDir home;
    auto env = dshEnvironment(home.path().string());
    DshUsageAdapter adapter(std::make_shared<ScriptedReader>());
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::noSource());
    // With no logs the counts are zero, but the day and zone stay in the text, so the fingerprint
    // still changes at midnight or with another time zone.
    EXPECT_EQ(DshUsageAdapter::fingerprintOf(env), "n=0;m=0;b=0;d=2026-12-19;z=UTC");

    // An empty sessions directory is enough for the source to count as available; no log has to be
    // there.
    std::filesystem::create_directories(home / ".zentrova/zentrova-dsh/sessions");
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::available());

    // 1,382,400 seconds are 16 days, the same span collect passes to the reader. A log modified
    // exactly at this edge is kept, and one a second older is dropped.
    const auto edge = dshNow - seconds(1'382'400);
    // Two versions of session s1 both count here, plain and compressed: choosing the newest
    // version is not the fingerprint's job.
    dshSetModified(home.write(".dsh/sessions/p/s1/session.v2.jsonl", "12"), dshNow - hours(3));
    dshSetModified(home.write(".dsh/sessions/p/s1/session.v10.jsonl.zstd", "1234"), dshNow - hours(1));
    dshSetModified(home.write(".zentrova/zentrova-dsh/sessions/q/s2/session.v1.jsonl", "123"), edge);
    dshSetModified(home.write(".dsh/sessions/p/s3/session.v1.jsonl", "1"), edge - seconds(1)); // too old
    dshSetModified(home.write(".dsh/sessions/p/s1/notes.jsonl", "1"), dshNow);                 // another name
    dshSetModified(home.write(".dsh/sessions/p/session.v1.jsonl", "1"), dshNow);           // a level too high
    dshSetModified(home.write(".dsh/sessions/p/s1/deeper/session.v1.jsonl", "1"), dshNow); // a level too deep
    EXPECT_EQ(DshUsageAdapter::recentLogs(env).size(), 3u);
    const auto newest = duration_cast<seconds>((dshNow - hours(1)).time_since_epoch()).count();
    // Three logs remain, with 2 + 4 + 3 = 9 bytes, and the newest is the compressed one from an
    // hour before noon. The notes file and the misplaced logs are newer, at noon itself, so m
    // would show it if one of them slipped in.
    EXPECT_EQ(*runAsync<std::optional<std::string>>([&] { return adapter.fingerprint(env); }),
              "n=3;m=" + std::to_string(newest) + ";b=9;d=2026-12-19;z=UTC");
}

// An event row is time in milliseconds, model, input, output, cache read, cache write and an index
// into sessions. Unknown values inside a row leave fields empty, while a row with six columns, a
// zero or textual time, or an object in place of an array is dropped. Of the eight events the
// first four remain.
TEST(DshUsageAdapterTest, ParsingTheScriptsDocument) {
    const auto parsed = DshUsageAdapter::parse(R"({
        "sessions": [{"id": "a", "cwd": "/home/ann/app"}, 7, {"id": 3, "cwd": "relative"}],
        "events": [
            [1766100000000, "claude-sonnet-4-5", 100, 20, 5, 0, 0],
            [1766100001500, null, -5, 1.5, null, 2, 1],
            [1766100002000, "m", 1, 1, 1, 1, 2],
            [1766100003000, "m", 1, 1, 1, 1, 9],
            [1766100004000, "m", 1, 1, 1, 1],
            [0, "m", 1, 1, 1, 1, 0],
            ["1766100000000", "m", 1, 1, 1, 1, 0],
            {"time": 1}
        ],
        "unreadable": 2.7})");
    ASSERT_EQ(parsed.records.size(), 4u);
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(parsed.unreadable, 2);
    const auto& first = parsed.records[0];
    // 1766100000000 ms is 23:20 UTC on 18 December 2025; the second row lies 1500 ms later, which
    // shows that milliseconds survive.
    EXPECT_EQ(first.at, sys_days(2025y / December / 18) + hours(23) + minutes(20));
    EXPECT_EQ(first.model, "claude-sonnet-4-5");
    EXPECT_EQ((std::array{first.input, first.output, first.cacheRead, first.cacheWrite}),
              (std::array<std::optional<std::int64_t>, 4>{100, 20, 5, 0}));
    EXPECT_EQ(first.requests, 1);
    EXPECT_FALSE(first.provider);
    EXPECT_EQ(first.sessionID, "a");
    EXPECT_EQ(first.projectPath, "/home/ann/app");

    const auto& second = parsed.records[1];
    EXPECT_EQ(second.at, sys_days(2025y / December / 18) + hours(23) + minutes(20) + milliseconds(1500));
    EXPECT_FALSE(second.model);
    EXPECT_FALSE(second.input) << "a negative count is unknown";
    EXPECT_FALSE(second.output) << "so is a fraction";
    EXPECT_FALSE(second.cacheRead);
    EXPECT_EQ(second.cacheWrite, 2);
    EXPECT_EQ(second.requests, 1) << "an answer with unknown counts is still a request";
    EXPECT_FALSE(second.sessionID) << "a session that is not an object keeps its place but says nothing";
    // Index 2 is valid, but the id is a number and the directory relative, so each field is judged
    // for itself and the record stays.
    EXPECT_FALSE(parsed.records[2].sessionID) << "an id that is not text";
    EXPECT_FALSE(parsed.records[2].projectPath) << "a relative working directory";
    EXPECT_FALSE(parsed.records[3].sessionID) << "an index outside the sessions";

    // A missing unreadable count means zero, whereas sessions and events are required. Empty text,
    // a top-level array, absent events, sessions of the wrong type and cut-off JSON reject the
    // whole document.
    EXPECT_EQ(DshUsageAdapter::parse(R"({"sessions":[],"events":[]})").unreadable, 0);
    for (const char* broken : {"", "[]", R"({"sessions":[]})", R"({"sessions":{},"events":[]})", "{"})
        EXPECT_THROW(DshUsageAdapter::parse(broken), AdapterError) << broken;
}

TEST(DshUsageAdapterTest, CollectGivesTheExistingRootsAndJudgesUnreadableLogs) {
    // Just the daemon's root and the DSH_HOME root are created. The default .dsh/sessions is
    // absent, so it must not reach the reader, and the other two keep their order.
    zentrova::testing::TempDir home;
    std::filesystem::create_directories(home / ".zentrova/zentrova-dsh/sessions");
    std::filesystem::create_directories(home / "dsh/sessions");
    auto env = dshEnvironment(home.path().string());
    env.environment["DSH_HOME"] = (home.path() / "dsh").string();
    auto reader = std::make_shared<ScriptedReader>();
    DshUsageAdapter adapter(reader);

    // The event time is 10:00 UTC on the test's day, so its 10 + 5 tokens belong to today.
    reader->output =
        R"({"sessions":[{"id":"a"}],"events":[[1797674400000,"gpt-5",10,5,0,0,0]],"unreadable":3})";
    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    EXPECT_EQ(reader->roots,
              (std::vector<std::string>{home.path().string() + "/.zentrova/zentrova-dsh/sessions",
                                        home.path().string() + "/dsh/sessions"}));
    // The start is 16 days before now in milliseconds, as a double like the reader's parameter;
    // whole milliseconds of this size are exact in a double, so comparing for equality is sound.
    const double since = duration_cast<milliseconds>((dshNow - days(16)).time_since_epoch()).count();
    EXPECT_EQ(reader->since, since);
    EXPECT_EQ(output.section.agent, "dsh");
    EXPECT_EQ(output.section.source->tool, "zentrova-dsh-log");
    EXPECT_EQ(output.section.today->totalTokens, 15) << "readable answers count despite unreadable logs";
    EXPECT_FALSE(output.legacyV1);

    // No records with some logs unreadable is a failure, since an empty result would pass for no
    // usage. No records and nothing unreadable, tried next, is a valid empty section.
    reader->output = R"({"sessions":[],"events":[],"unreadable":2})";
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "parse-incompatible");
    reader->output = R"({"sessions":[],"events":[],"unreadable":0})";
    output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    EXPECT_EQ(output.section.status, kit::UsageAgentStatus::ok);
    reader->output = "node: bad option";
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "parse-incompatible");

    // Without a node path the reader itself fails, and collect passes on that code instead of
    // calling it a parse error.
    DshUsageAdapter noRuntime(
        std::make_shared<NodeDshLogReader>(platform::SystemSleeper::shared(), std::nullopt));
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return noRuntime.collect(env); })),
              "not-bundled");
}

TEST(DshUsageAdapterTest, TheRuntimeAndItsArguments) {
    // The two runtime directories are tried in order, and a candidate counts only if it is
    // executable, which is why the modes are changed between the lookups.
    zentrova::testing::TempDir resources;
    const auto node = resources.write("zentrova-runtime/node", "#!/bin/sh\n");
    const auto legacy = resources.write("pelto-runtime/node", "#!/bin/sh\n");
    const auto plain = resources.write("plain-file", "");
    ::chmod(legacy.c_str(), 0755);
    ::chmod(plain.c_str(), 0644);
    EXPECT_EQ(NodeDshLogReader::locate(resources.path(), {}), legacy.string())
        << "the first one is not executable";
    ::chmod(node.c_str(), 0755);
    EXPECT_EQ(NodeDshLogReader::locate(resources.path(), {}), node.string());
    using Environment = std::map<std::string, std::string>;
    // An executable named by the variable wins over the bundled one. In the next check plain-file
    // is not executable, so the lookup falls back to the bundled node.
    EXPECT_EQ(
        NodeDshLogReader::locate(resources.path(), Environment{{"ZENTROVA_NODE_PATH", legacy.string()}}),
        legacy.string());
    EXPECT_EQ(NodeDshLogReader::locate(resources.path(), Environment{{"ZENTROVA_NODE_PATH", plain.string()}}),
              node.string());
    EXPECT_EQ(NodeDshLogReader::locate(std::nullopt, {}), std::nullopt);
    EXPECT_EQ(NodeDshLogReader::locateModules(resources.path(), {}), std::nullopt);

    // Seven arguments: two options, the script, the separator, the start and two roots. The start
    // loses its fraction, so 1766100000123.9 becomes "1766100000123", and "/r 2" stays one
    // argument in spite of its space.
    const auto arguments = NodeDshLogReader::arguments({"/r1", "/r 2"}, 1766100000123.9);
    ASSERT_EQ(arguments.size(), 7u);
    EXPECT_EQ(arguments[0], "--no-warnings");
    EXPECT_EQ(arguments[1], "-e");
    // The script must know the marker that ends the part a forked session copied from its parent;
    // otherwise those answers would count twice.
    EXPECT_NE(arguments[2].find("session/end-seed"), std::string::npos);
    EXPECT_EQ((std::vector<std::string>(arguments.begin() + 3, arguments.end())),
              (std::vector<std::string>{"--", "1766100000123", "/r1", "/r 2"}));
}
