// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "UsageTestSupport.hpp"
#include "app/Usage/ClaudeLimitHintProbe.hpp"
#include "app/Usage/ClaudeStatuslineQuotaProbe.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsageAccountIdentity.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <utime.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Json;

namespace {

// Tests how quota data is drawn from files: a captured status-line JSON becomes rate windows,
// transcripts yield the time a limit resets, and stored account details become short references.
// Parsing functions are given text and a time directly, while the observe calls run against a
// temporary home described by an AdapterEnvironment. All ages and resets are offsets from this one
// fixed instant, so the limits can be checked to the second without the real clock.
const auto probesNow = sys_days(2026y / September / 27) + hours(4);
// Drops fractions of a second; whole seconds of this size are exact in a double, so times survive
// the trip through JSON and can be compared for equality.
double secs(system_clock::time_point t) {
    return static_cast<double>(duration_cast<seconds>(t.time_since_epoch()).count());
}

AdapterEnvironment quotaEnvironment(const std::filesystem::path& home) {
    AdapterEnvironment env;
    env.home = home.string();
    env.now = probesNow;
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    return env;
}

} // namespace

TEST(ClaudeQuotaProbesTest, StatuslineWindows) {
    // The default seven_day object has no used_percentage and so yields no window, which lets the
    // single-window cases below expect a size of 1 or 0.
    auto file = [](double captured, Json five, Json seven = Json::object()) {
        return Json{{"captured_at", captured}, {"five_hour", five}, {"seven_day", seven}}.dump();
    };
    // Takes three edges at once: a capture 299 seconds ahead of now is still accepted, 100 percent
    // is within range, and a resets_at of 0 means no reset time.
    auto windows = ClaudeStatuslineQuotaProbe::windows(
        file(secs(probesNow) + 299, {{"used_percentage", 100}, {"resets_at", 0}},
             {{"used_percentage", 20.5}, {"resets_at", secs(probesNow) + 3600}}),
        probesNow, "abcdefabcdef");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, "claude.five_hour");
    EXPECT_EQ(windows[0].windowMinutes, 300);
    EXPECT_FALSE(windows[0].resetsAt);
    EXPECT_EQ(windows[1].windowMinutes, 10080);
    EXPECT_EQ(windows[1].resetsAt, probesNow + hours(1));
    // The observation keeps the capture's own time even when that lies ahead of now; it is not
    // clamped.
    EXPECT_EQ(windows[1].observedAt, probesNow + seconds(299));
    EXPECT_EQ(windows[1].source->via, "claude-statusline");
    EXPECT_EQ(windows[1].source->kind, kit::UsageSourceKind::officialClient);
    EXPECT_EQ(windows[1].accountRef, "abcdefabcdef");

    // Two seconds more than the accepted case above, and the whole capture is dropped.
    EXPECT_TRUE(ClaudeStatuslineQuotaProbe::windows(file(secs(probesNow) + 301, {{"used_percentage", 1}}),
                                                    probesNow, {})
                    .empty());
    // A capture exactly seven days old still counts.
    EXPECT_EQ(ClaudeStatuslineQuotaProbe::windows(file(secs(probesNow - days(7)), {{"used_percentage", 1}}),
                                                  probesNow, {})
                  .size(),
              1u);
    // A percentage outside 0 to 100, or one that is not a number, costs only its own window: the
    // valid seven_day entry remains, hence 1.
    for (Json bad : {Json(100.5), Json(-1), Json(true), Json("5")})
        EXPECT_EQ(
            ClaudeStatuslineQuotaProbe::windows(
                file(secs(probesNow), {{"used_percentage", bad}}, {{"used_percentage", 1}}), probesNow, {})
                .size(),
            1u)
            << bad;
    EXPECT_TRUE(
        ClaudeStatuslineQuotaProbe::windows(file(0, {{"used_percentage", 1}}), probesNow, {}).empty());
    EXPECT_TRUE(ClaudeStatuslineQuotaProbe::windows("not json", probesNow, {}).empty());
}

TEST(ClaudeQuotaProbesTest, StatuslineProbeReadsTheQuotaDirectoryWithItsAccount) {
    zentrova::testing::TempDir home;
    home.write(".zentrova/quota/claude.json",
               Json{{"captured_at", secs(probesNow)}, {"five_hour", {{"used_percentage", 42}}}}.dump());
    // The blank accountUuid is passed over, so the reference comes from organizationUuid; the
    // field name is part of the hashed text.
    home.write(".claude.json", R"({"oauthAccount":{"accountUuid":"  ","organizationUuid":"org-1"}})");
    auto env = quotaEnvironment(home.path());
    ClaudeStatuslineQuotaProbe probe;
    // The roots are requested while env still holds the plain file system; the guard then replaces
    // it before observe runs.
    env.fileSystem =
        std::make_shared<GuardedUsageFileSystem>(std::make_shared<LocalUsageFileSystem>(), probe.roots(env));
    auto observation =
        zentrova::app::usagetest::runAsync<UsageQuotaObservation>([&] { return probe.observe(env); });
    ASSERT_EQ(observation.windows.size(), 1u);
    EXPECT_EQ(observation.windows[0].accountRef,
              UsageAccountIdentity::shortHash("claude:organizationUuid:org-1"));
    EXPECT_FALSE(observation.reason);
    EXPECT_FALSE(observation.reportsCredits);
}

TEST(ClaudeQuotaProbesTest, AccountReferences) {
    zentrova::testing::TempDir home;
    auto env = quotaEnvironment(home.path());
    // An empty override counts as unset, so the default directory under home applies.
    env.environment["ZENTROVA_QUOTA_DIR"] = "";
    EXPECT_EQ(UsageAccountIdentity::quotaDirectory(env), home.path().string() + "/.zentrova/quota");
    // After trimming, the first value is used as it stands; the second differs by its uppercase
    // letters and is hashed instead.
    home.write(".zentrova/quota/account.json", R"({"claude":"  0123456789ab  ","codex":"0123456789AB"})");
    EXPECT_EQ(UsageAccountIdentity::accountRef("claude", env, {}), "0123456789ab");
    EXPECT_EQ(UsageAccountIdentity::accountRef("codex", env, {}),
              UsageAccountIdentity::shortHash("0123456789AB"));
    EXPECT_FALSE(UsageAccountIdentity::accountRef("kimi", env, {}));
    EXPECT_EQ(UsageAccountIdentity::accountRef("x", {{"email", "Ann@Example.com"}}),
              UsageAccountIdentity::accountRef("x", {{"email", "ann@example.COM"}}));
    // The provider name goes into the hash, so one address gives unrelated references for two
    // providers.
    EXPECT_NE(UsageAccountIdentity::accountRef("x", {{"email", "ann@example.com"}}),
              UsageAccountIdentity::accountRef("y", {{"email", "ann@example.com"}}));
    EXPECT_FALSE(UsageAccountIdentity::normalized(std::string(513, 'a'), "accountUuid"));
    // A tab inside the value rejects it, while tabs around it are trimmed.
    EXPECT_FALSE(UsageAccountIdentity::normalized("a\tb", "accountUuid"));
    EXPECT_EQ(UsageAccountIdentity::normalized("\tab\t", "accountUuid"), "ab");
    // Printing must not reveal the address, for instance in a log or a failed assertion.
    std::ostringstream printed;
    printed << UsageAccountIdentity::Identity{"email", "ann@example.com"};
    EXPECT_EQ(printed.str(), "UsageAccountIdentity.Identity(<redacted>)");
}

TEST(ClaudeQuotaProbesTest, LimitResetFromTheNewestTranscripts) {
    // The reset sits two objects deep, so it is found only by searching below the top level.
    auto line = [](Json reset) {
        return Json{{"type", "assistant"},
                    {"error", "usage_limit_reached"},
                    {"detail", {{"inner", {{"resetsAt", reset}}}}}}
            .dump();
    };
    auto later = probesNow + hours(2);
    // The cut line carries the marker but is not JSON and is skipped. Of the rest, one reset is
    // past and the last, in milliseconds, is one hour ahead, so the middle one at two hours wins
    // by time, not by position.
    std::string bytes = "cut line usage_limit_reached {\n" + line(secs(probesNow - hours(1))) + "\n" +
                        line(secs(later)) + "\n" + line(secs(probesNow + hours(1)) * 1000) + "\n";
    EXPECT_EQ(ClaudeLimitHintProbe::limitReset(bytes, probesNow), later);
    EXPECT_FALSE(ClaudeLimitHintProbe::limitReset(line(secs(probesNow - hours(1))), probesNow));
    EXPECT_EQ(ClaudeLimitHintProbe::date(Json(1'700'000'000'000.0)),
              ClaudeLimitHintProbe::date(Json(1'700'000'000)));

    zentrova::testing::TempDir home;
    auto env = quotaEnvironment(home.path());
    // Sets the modification time explicitly, because the probe picks files by it relative to
    // env.now.
    auto touch = [&](const std::string& name, system_clock::time_point modified, const std::string& content) {
        auto path = home.write(".claude/projects/-p/" + name, content);
        auto s = static_cast<time_t>(secs(modified));
        struct utimbuf times {
            s, s
        };
        ::utime(path.c_str(), &times);
    };
    // One second past the five-hour limit; its reset at nine hours would win if the file were
    // read.
    touch("stale.jsonl", probesNow - hours(5) - seconds(1), line(secs(probesNow + hours(9))) + "\n");
    for (int i = 0; i < 4; ++i)
        touch("t" + std::to_string(i) + ".jsonl", probesNow - minutes(i),
              line(secs(probesNow + hours(1))) + "\n");
    // Recent enough, but four newer files come first; reading it would give eight hours instead of
    // one.
    touch("fifth.jsonl", probesNow - minutes(30), line(secs(probesNow + hours(8))) + "\n");
    ClaudeLimitHintProbe probe;
    auto observation =
        zentrova::app::usagetest::runAsync<UsageQuotaObservation>([&] { return probe.observe(env); });
    EXPECT_EQ(observation.limitResetsAt, probesNow + hours(1))
        << "only the four newest of the last five hours are read";
    // A value listing two folders is not taken as a path, and the default under home is used.
    env.environment["CLAUDE_CONFIG_DIR"] = "/a,/b";
    EXPECT_EQ(ClaudeLimitHintProbe::projectsDirectory(env), home.path().string() + "/.claude/projects");
}
