// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "UsageTestSupport.hpp"
#include "ZstdTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/DshUsageAdapter.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/NodeDshLogReader.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;
namespace zstd = zentrova::app::zstdtest;

namespace {

// The fixtures' answers fall on this day; the script's start is 16 days before it.
const auto dshIntegrationNow = sys_days(2026y / December / 19) + hours(12);

std::int64_t at(hours h, minutes m = minutes(0)) {
    return duration_cast<milliseconds>((sys_days(2026y / December / 19) + h + m).time_since_epoch()).count();
}

std::string answer(std::int64_t time, const std::string& id, std::int64_t input, std::int64_t output,
                   const std::string& model = "claude-sonnet-4-5") {
    return R"({"type":"assistant/message","time":)" + std::to_string(time) +
           R"(,"data":{"usage":{"inputTokens":)" + std::to_string(input) + R"(,"outputTokens":)" +
           std::to_string(output) + R"(,"cacheReadTokens":100},"message":{"id":")" + id +
           R"(","source":{"model":")" + model + "\"}}}}\n";
}

std::string sessionLine(const std::string& id, const std::string& cwd) {
    return R"({"type":"session","id":")" + id + R"(","cwd":")" + cwd + "\"}\n";
}

void writeBytes(const std::filesystem::path& file, const zstd::Bytes& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path resources() {
    return zentrova::testing::TestEnvironment::buildDir() / "resources";
}

struct DshUsageIntegrationTest : ::testing::Test {
    zentrova::testing::TempDir home{"dsh-usage"};
    AdapterEnvironment env;
    DshUsageIntegrationTest() {
        env.home = home.path().string();
        env.now = dshIntegrationNow;
        env.calendar = domain::AppCalendar{"gregorian", "UTC"};
        env.fileSystem = std::make_shared<LocalUsageFileSystem>();
        env.showProjectNames = true;
    }
    std::shared_ptr<NodeDshLogReader> reader(bool withModules = true) const {
        const auto node = NodeDshLogReader::locate(resources(), {});
        const auto modules = NodeDshLogReader::locateModules(resources(), {});
        EXPECT_TRUE(node) << "the runtime's node is not in the build tree's resources";
        EXPECT_TRUE(modules) << "the usage tool's packages are not in the build tree's resources";
        return std::make_shared<NodeDshLogReader>(platform::SystemSleeper::shared(), node,
                                                  withModules ? modules : std::nullopt);
    }
    DshUsageAdapter::Parsed read(const std::vector<std::string>& roots, bool withModules = true) const {
        const auto logs = reader(withModules);
        const auto data = runAsync<std::string>(
            [&] { return logs->read(roots, double(at(hours(0)) - 16 * 86'400'000ll)); });
        return DshUsageAdapter::parse(data);
    }
};

} // namespace

// Plain and compressed logs through the real runtime: the newest version of each session, appended
// and skippable frames, a torn last frame, a forked session, and answers counted once across roots.
TEST_F(DshUsageIntegrationTest, TheScriptOverPlainAndCompressedLogs) {
    const auto own = home / ".dsh/sessions";
    const auto daemon = home / ".zentrova/zentrova-dsh/sessions";

    // Version 2 (plain) and version 10 (compressed, one frame per write) of one session: only 10 is read.
    home.write(".dsh/sessions/app/s-one/session.v2.jsonl", answer(at(hours(1)), "old-1", 9999, 9999));
    zstd::Bytes log = zstd::compress(zstd::bytesOf(sessionLine("one", "/home/ann/app")), {.checksum = true});
    zstd::append(log, zstd::skippableFrame(3, "index"));
    zstd::append(
        log, zstd::compress(zstd::bytesOf(answer(at(hours(9)), "m1", 1000, 200)), {.contentSize = false}));
    zstd::append(log, zstd::compress(zstd::bytesOf(answer(at(hours(10)), "m2", 3000, 400))));
    // The last write was cut off by a crash in the middle of its block.
    const auto torn = zstd::compress(zstd::bytesOf(answer(at(hours(11)), "m3", 5, 5)));
    log.insert(log.end(), torn.begin(), torn.end() - 4);
    writeBytes(own / "app/s-one/session.v10.jsonl.zstd", log);

    // A fork: its parent's answers up to the seed marker are not its own.
    home.write(".dsh/sessions/app/s-fork/session.v3.jsonl",
               sessionLine("fork", "/home/ann/app") + answer(at(hours(9)), "m1", 1000, 200) +
                   answer(at(hours(9), minutes(5)), "parent-only", 77, 7) + R"({"type":"session/end-seed"})" +
                   "\n" + "not json\n\n" + answer(at(hours(10), minutes(30)), "f1", 10, 1));

    // The same session under the daemon's root is counted from the first root; a session of its own
    // repeats one message id (counted once), and an answer older than the start is skipped while its
    // later copy counts.
    home.write(".zentrova/zentrova-dsh/sessions/app/s-one/session.v1.jsonl",
               answer(at(hours(11)), "dup", 1, 1));
    home.write(".zentrova/zentrova-dsh/sessions/web/s-web/session.v1.jsonl",
               sessionLine("web", "/home/ann/web") + answer(at(hours(-24 * 20)), "late", 50, 5) +
                   answer(at(hours(11)), "m2", 3000, 400) +
                   answer(at(hours(11), minutes(30)), "late", 60, 6, "gpt-5"));

    const auto parsed = read({own.string(), daemon.string()});
    EXPECT_EQ(parsed.unreadable, 0);
    std::multiset<std::pair<std::string, std::int64_t>> seen;
    for (const auto& record : parsed.records)
        seen.insert({record.sessionID.value_or("?"), *record.input});
    EXPECT_EQ(seen, (std::multiset<std::pair<std::string, std::int64_t>>{
                        {"one", 1000}, {"one", 3000}, {"fork", 10}, {"web", 60}}));

    DshUsageAdapter adapter(reader());
    const auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    const auto& section = output.section;
    EXPECT_EQ(section.agent, "dsh");
    EXPECT_EQ(section.source->tool, "zentrova-dsh-log");
    ASSERT_TRUE(section.today);
    EXPECT_EQ(section.today->inputTokens, 4070);
    EXPECT_EQ(section.today->outputTokens, 607);
    EXPECT_EQ(section.today->cacheReadTokens, 400);
    EXPECT_EQ(section.today->requestCount, 4);
    ASSERT_EQ(section.models.size(), 2u);
    EXPECT_EQ(section.models[0].model, "claude-sonnet-4-5");
}

// Compressed logs and nothing to decode them with (the runtime has no Zstandard decoder and the
// fallback is not found), or frames that do not decode: every log unreadable, and the section fails.
TEST_F(DshUsageIntegrationTest, NothingDecodesIsParseIncompatible) {
    const auto root = home / ".dsh/sessions";
    writeBytes(root / "app/s-one/session.v1.jsonl.zstd",
               zstd::compress(zstd::bytesOf(answer(at(hours(9)), "a", 1, 1))));
    zstd::Bytes garbage = zstd::frameHeader(0x00, {0x58});
    zstd::append(garbage, zstd::block(3, true, 4, {1, 2, 3, 4})); // a reserved block type
    writeBytes(root / "app/s-two/session.v1.jsonl.zstd", garbage);

    const auto withFallback = read({root.string()});
    EXPECT_EQ(withFallback.records.size(), 1u);
    EXPECT_EQ(withFallback.unreadable, 1);

    const auto runtimeOnly = read({root.string()}, false);
    if (!runtimeOnly.records.empty())
        GTEST_SKIP() << "this runtime decodes Zstandard itself";
    EXPECT_EQ(runtimeOnly.unreadable, 2);
    DshUsageAdapter adapter(reader(false));
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "parse-incompatible");
}
