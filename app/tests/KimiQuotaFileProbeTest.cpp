// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/KimiQuotaFileProbe.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using zentrova::app::usagetest::runAsync;

namespace {

// Checks how the text of a helper's quota file becomes a usage observation: which windows survive,
// when they count as stale and what is kept of the credits. The first test goes through observe()
// with a temporary home and a guarded file system; the others hand their text straight to the
// static readers, with a fixed present where the reader needs one. Windows are kept only with a
// readable observedAt, so file() supplies one by default and the tests replace it to vary the
// time, the plan or the credits. The present is 04:00 UTC on 27 September 2026.
const auto quotaFileNow = sys_days(2026y / September / 27) + hours(4);
const std::string observed = R"("observedAt":"2026-09-27T03:55:00Z")"; // five minutes before now

// Keeps the observation's order and any duplicates, so comparing the result with a list checks
// more than membership.
std::vector<std::string> kimiIdsOf(const UsageQuotaObservation& observation) {
    std::vector<std::string> ids;
    for (const auto& window : observation.windows)
        ids.push_back(window.id);
    return ids;
}

// `rest` is spliced in as raw JSON members between two commas, so it needs at least one member and
// no comma at either end. Passing it drops the default observedAt; callers that still want their
// windows kept put `observed` back in front of their own members.
std::string file(const std::string& windows, const std::string& rest = observed) {
    return R"({"version":1,)" + rest + R"(,"windows":[)" + windows + "]}";
}

} // namespace

TEST(KimiQuotaFileProbeTest, ObserveReadsTheFileUnderTheHome) {
    zentrova::testing::TempDir home("kq");
    KimiQuotaFileProbe probe;
    AdapterEnvironment env;
    env.home = home.path().string();
    env.now = quotaFileNow;
    // The quota directory override of the account files does not move this one.
    env.environment["ZENTROVA_QUOTA_DIR"] = (home / "elsewhere").string();
    // The guard takes its roots from the probe, and those derive from the home, so env.home has to
    // be set before this line.
    env.fileSystem =
        std::make_shared<GuardedUsageFileSystem>(std::make_shared<LocalUsageFileSystem>(), probe.roots(env));
    // Each call runs the coroutine to its end against the files as they are then, so the writes
    // between the calls are what changes the outcome.
    auto observe = [&] { return runAsync<UsageQuotaObservation>([&] { return probe.observe(env); }); };

    EXPECT_EQ(probe.roots(env), std::vector<std::string>{env.home + "/.zentrova/quota"});
    auto missing = observe();
    // A missing file is a settled answer, not a passing failure: it has a reason, but transient
    // stays false. reportsCredits is true even though there are none to report.
    EXPECT_EQ(missing.reason, "not-offered");
    EXPECT_TRUE(missing.windows.empty());
    EXPECT_EQ(missing.credits, std::nullopt);
    EXPECT_TRUE(missing.reportsCredits);
    EXPECT_FALSE(missing.transient);

    // The same valid text is written to both places in turn. It yields nothing from the overriding
    // directory and the five-hour window from the home, so the place decides and not the content.
    home.write("elsewhere/kimi.json", file(R"({"windowMinutes":300,"usedPercent":5})"));
    EXPECT_EQ(observe().reason, "not-offered");
    home.write(".zentrova/quota/kimi.json", file(R"({"windowMinutes":300,"usedPercent":5})"));
    EXPECT_EQ(kimiIdsOf(observe()), std::vector<std::string>{"kimi.five_hour"});
    // Past the read limit, even padding only, the text no longer parses.
    home.write(".zentrova/quota/kimi.json", file(R"({"windowMinutes":300,"usedPercent":5})",
                                                 observed + R"(,"pad":")" + std::string(70'000, ' ') + "\""));
    EXPECT_EQ(observe().reason, "parse-failure");
}

// Version, windows and credits are judged separately. A version that is not the number 1 rejects
// the whole text, credits included, while 1.0 passes as equal to 1. A missing or numeric
// observedAt costs the windows but sets no reason and leaves the credits. Windows of the wrong
// type are a parse failure, yet the credits beside them are still returned.
TEST(KimiQuotaFileProbeTest, FileVersionsAndShapes) {
    const std::string credits = R"("credits":{"balance":12.5,"currency":"CNY"})";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> reason;
        std::size_t windows;
        bool credits;
    };
    for (const auto& c : std::vector<Case>{
             {"not JSON", "{", "parse-failure", 0, false},
             {"not an object", "[1]", "parse-failure", 0, false},
             {"version 2", R"({"version":2,)" + credits + "}", "parse-failure", 0, false},
             {"no version", "{" + credits + "}", "parse-failure", 0, false},
             {"version as text", R"({"version":"1"})", "parse-failure", 0, false},
             {"version 1.0", R"({"version":1.0,)" + observed + "}", std::nullopt, 0, false},
             {"no observedAt",
              R"({"version":1,)" + credits + R"(,"windows":[{"windowMinutes":300,"usedPercent":1}]})",
              std::nullopt, 0, true},
             {"observedAt as seconds",
              R"({"version":1,"observedAt":1790000000,"windows":[{"windowMinutes":300,"usedPercent":1}]})",
              std::nullopt, 0, false},
             {"windows as an object", R"({"version":1,)" + observed + "," + credits + R"(,"windows":{}})",
              "parse-failure", 0, true},
             {"no windows", R"({"version":1,)" + observed + "}", std::nullopt, 0, false},
             {"windows and credits",
              file(R"({"windowMinutes":10080,"usedPercent":1})", observed + "," + credits), std::nullopt, 1,
              true},
         }) {
        const auto o = KimiQuotaFileProbe::observation(c.text, quotaFileNow);
        EXPECT_EQ(o.reason, c.reason) << c.name;
        EXPECT_EQ(o.windows.size(), c.windows) << c.name;
        EXPECT_EQ(o.credits.has_value(), c.credits) << c.name;
        EXPECT_TRUE(o.reportsCredits) << c.name;
    }
}

// Eleven entries go in and three windows come out. The second 300-minute entry loses to the first,
// so 42.5 stays and not 99. Lengths of 60 and 10080.5 match no known window. An invalid entry does
// not use up its kind: four 10080 entries fail on their percentage (100.5, -1, true, "5") before
// the one with 100 is taken.
TEST(KimiQuotaFileProbeTest, WindowsKnownValidAndFirstOfTheirKind) {
    const auto o = KimiQuotaFileProbe::observation(
        file(R"({"windowMinutes":300,"usedPercent":42.5,"resetsAt":"2026-09-27T06:00:00.000Z"},)"
             R"({"windowMinutes":300,"usedPercent":99},)"
             R"({"windowMinutes":60,"usedPercent":1},)"
             R"({"windowMinutes":10080.5,"usedPercent":1},)"
             R"({"windowMinutes":10080,"usedPercent":100.5},)"
             R"({"windowMinutes":10080,"usedPercent":-1},)"
             R"({"windowMinutes":10080,"usedPercent":true},)"
             R"({"windowMinutes":10080,"usedPercent":"5"},)"
             R"(7,)"
             R"({"windowMinutes":10080.0,"usedPercent":100,"resetsAt":1790000000},)"
             R"({"windowMinutes":43200,"usedPercent":0})",
             observed + R"(,"planType":"moderato")"),
        quotaFileNow);
    EXPECT_EQ(o.reason, std::nullopt);
    EXPECT_EQ(kimiIdsOf(o), (std::vector<std::string>{"kimi.five_hour", "kimi.seven_day", "kimi.monthly"}));
    const auto& w = o.windows.at(0);
    EXPECT_EQ(w.usedPercent, 42.5);
    EXPECT_EQ(w.windowMinutes, 300);
    EXPECT_EQ(w.resetsAt, sys_days(2026y / September / 27) + hours(6));
    EXPECT_EQ(w.planType, "moderato");
    EXPECT_EQ(w.observedAt, quotaFileNow - minutes(5));
    ASSERT_TRUE(w.source);
    EXPECT_EQ(w.source->kind, kit::UsageSourceKind::officialHelper);
    EXPECT_EQ(w.source->via, "kimi-helper");
    EXPECT_EQ(w.source->tool, std::nullopt);
    EXPECT_EQ(w.stale, std::nullopt);
    EXPECT_EQ(w.status, std::nullopt);
    EXPECT_EQ(w.accountRef, std::nullopt);
    // Both ends of the range are valid: 100 here and 0 for the monthly window. A numeric resetsAt
    // is dropped without costing the window itself.
    EXPECT_EQ(o.windows.at(1).usedPercent, 100);
    EXPECT_EQ(o.windows.at(1).resetsAt, std::nullopt);
    EXPECT_EQ(o.windows.at(2).usedPercent, 0);

    // An empty plan name counts as none, so that readers of planType need not tell an empty text
    // from a missing one.
    const auto unnamed = KimiQuotaFileProbe::observation(
        file(R"({"windowMinutes":300,"usedPercent":1})", observed + R"(,"planType":"")"), quotaFileNow);
    EXPECT_EQ(unnamed.windows.at(0).planType, std::nullopt);
}

// Age is measured against 04:00 UTC. 21:00 the day before is 7 hours old and stale, while 22:00 is
// exactly 6 hours old and still passes, so the limit is inclusive. A time ahead of the present is
// tolerated at 5 minutes but not at 10. Offsets are applied first: 11:55+08:00 is 03:55 UTC.
TEST(KimiQuotaFileProbeTest, StaleWhenTheHelperIsBehindOrAhead) {
    for (const auto& [at, stale] : std::vector<std::pair<std::string, std::optional<bool>>>{
             {"2026-09-26T21:00:00Z", true},              // 7 hours before now
             {"2026-09-26T22:00:00Z", std::nullopt},      // exactly 6 hours
             {"2026-09-27T04:10:00Z", true},              // 10 minutes ahead
             {"2026-09-27T04:05:00+00:00", std::nullopt}, // 5 minutes ahead
             {"2026-09-27T11:55:00+08:00", std::nullopt}, // 5 minutes before
         }) {
        const auto o = KimiQuotaFileProbe::observation(
            file(R"({"windowMinutes":300,"usedPercent":1})", R"("observedAt":")" + at + "\""), quotaFileNow);
        ASSERT_EQ(o.windows.size(), 1u) << at;
        // A fresh window leaves the flag unset instead of setting it to false.
        EXPECT_EQ(o.windows[0].stale, stale) << at;
    }
}

TEST(KimiQuotaFileProbeTest, Credits) {
    using platform::Json;
    // The reader takes a pointer, with null standing for an absent member; the parsed value lives
    // in this lambda until the call has returned.
    auto credits = [](const std::string& text) {
        const auto value = Json::parse(text);
        return KimiQuotaFileProbe::credits(&value);
    };
    kit::UsageCredits full;
    full.hasCredits = true;
    full.balance = 12.5;
    full.currency = "USD";
    full.resetsAt = sys_days(2026y / October / 1);
    // Compares the whole struct, so a field that is not set above must also be left at its default
    // by the reader.
    EXPECT_EQ(credits(R"({"balance":12.5,"currency":"USD","resetsAt":"2026-10-01T00:00:00Z"})"), full);
    EXPECT_EQ(credits(R"({"balance":0,"currency":"CNY"})")->currency, "CNY");
    // Only the balance is essential. An unaccepted currency or an unreadable reset time is dropped
    // alone, and the balance of 3 stays.
    const auto euro = credits(R"({"balance":3,"currency":"EUR","resetsAt":"soon"})");
    ASSERT_TRUE(euro);
    EXPECT_EQ(euro->balance, 3);
    EXPECT_EQ(euro->currency, std::nullopt);
    EXPECT_EQ(euro->resetsAt, std::nullopt);
    EXPECT_EQ(euro->unlimited, std::nullopt);
    // Without a numeric balance there are no credits at all; true and "3" are not converted to
    // numbers.
    EXPECT_EQ(credits(R"({"currency":"USD"})"), std::nullopt);
    EXPECT_EQ(credits(R"({"balance":true})"), std::nullopt);
    EXPECT_EQ(credits(R"({"balance":"3"})"), std::nullopt);
    EXPECT_EQ(credits(R"([1])"), std::nullopt);
    EXPECT_EQ(KimiQuotaFileProbe::credits(nullptr), std::nullopt);
}
