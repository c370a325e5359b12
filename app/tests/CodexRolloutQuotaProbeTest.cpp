// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/CodexRolloutQuotaProbe.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/CodexRollouts.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

namespace {

// Builds one rollout line without its line feed; callers add "\n" themselves. The limits text is
// spliced in unquoted, so it must be valid JSON on its own: an object literal or the bare word
// null.
std::string event(const std::string& time, const std::string& limits) {
    return R"({"timestamp":")" + time +
           R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":)" + limits + "}}";
}

// The two windows differ where the parser has a choice: the primary one has a fractional
// percentage and a real reset time, the secondary one a reset time of 0, which must come out as no
// reset time.
const std::string twoWindows =
    R"({"plan_type":"plus","primary":{"used_percent":12.5,"window_minutes":300,"resets_at":1790000000},)"
    R"("secondary":{"used_percent":40,"window_minutes":10080,"resets_at":0}})";

// A throwaway home directory with an environment that points at it. Each test writes rollouts
// first and then calls observe(), which sees only what lies under that home.
struct ProbeFixture : ::testing::Test {
    zentrova::testing::TempDir home{"codex-probe"};
    AdapterEnvironment env;
    ProbeFixture() {
        env.home = home.path().string();
        env.fileSystem = std::make_shared<LocalUsageFileSystem>();
        // Cut to milliseconds because event times pass through text and back, and the first test
        // compares the observed time with env.now - 60s for equality.
        env.now = time_point_cast<milliseconds>(system_clock::now());
        env.calendar = domain::AppCalendar{"gregorian", "UTC"};
    }
    // Counts back from env.now, not from the current clock, so ages stay exact. A negative
    // argument gives a future time: time(-60s) is one minute ahead.
    std::string time(seconds before) const { return kit::UsageSnapshotCodec::formatDate(env.now - before); }
    // Files the rollout under today's folder in the environment's own calendar. The day text is
    // cut by position, so 2025-05-07 becomes 2025/05/07. Returns the path so that a test can
    // change its modification time.
    std::filesystem::path rollout(const std::string& name, const std::string& text) {
        const auto day = env.localDay(env.now);
        return home.write(".codex/sessions/" + day.substr(0, 4) + "/" + day.substr(5, 2) + "/" +
                              day.substr(8, 2) + "/" + name,
                          text);
    }
    // Runs the asynchronous probe to its end. The probe is a local that the lambda captures by
    // reference, so it has to outlive the run, which it does because runAsync hands back the
    // finished value.
    UsageQuotaObservation observe() {
        CodexRolloutQuotaProbe probe;
        return zentrova::app::usagetest::runAsync<UsageQuotaObservation>([&] { return probe.observe(env); });
    }
};

} // namespace

TEST_F(ProbeFixture, TheNewestEventsWindowsInKeyOrder) {
    // Events are appended oldest first. The expected 12.5 rather than 99 shows that the later
    // event wins, and the closing line of another type shows that the last line need not be the
    // one with limits.
    rollout("rollout-a.jsonl", event(time(120s), R"({"primary":{"used_percent":99}})") + "\n" +
                                   event(time(60s), twoWindows) + "\n" + R"({"type":"other"})" + "\n");
    const auto seen = observe();
    EXPECT_FALSE(seen.reason);
    ASSERT_EQ(seen.windows.size(), 2u);
    // The id is the key in the limits object behind "codex."; plan_type sits beside the windows in
    // that object but yields no window of its own.
    EXPECT_EQ(seen.windows[0].id, "codex.primary");
    EXPECT_EQ(seen.windows[0].usedPercent, 12.5);
    EXPECT_EQ(seen.windows[0].windowMinutes, 300);
    EXPECT_EQ(seen.windows[0].resetsAt, system_clock::time_point(seconds(1790000000)));
    EXPECT_EQ(seen.windows[0].planType, "plus");
    EXPECT_EQ(seen.windows[0].observedAt, env.now - 60s);
    ASSERT_TRUE(seen.windows[0].source);
    EXPECT_EQ(seen.windows[0].source->via, "codex-rollout");
    EXPECT_EQ(seen.windows[1].id, "codex.secondary");
    EXPECT_FALSE(seen.windows[1].resetsAt); // resets_at 0
}

TEST_F(ProbeFixture, UnusableWindowsAndOtherProductsAndTheFuture) {
    // Every window unusable: not offered.
    const auto bad = R"({"a":{"used_percent":true},"b":{"used_percent":-1},"c":{"used_percent":100.5},)"
                     R"("d":{"used_percent":"5"},"e":{"used_percent":5,"window_minutes":0}})";
    // Only e survives. The others fail on used_percent: a boolean, -1, 100.5 and a string. For e
    // the percentage 5 is usable and window_minutes 0 costs it just that one field.
    const auto windows = CodexRolloutQuotaProbe::windows(platform::json::parse(bad), env.now, std::nullopt);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].id, "codex.e");
    EXPECT_FALSE(windows[0].windowMinutes);

    // An event was found here but it has no usable window, so the reason differs from the one
    // given when there is no recent rollout at all.
    rollout("rollout-b.jsonl", event(time(300s), R"({"a":{"used_percent":true}})") + "\n");
    EXPECT_EQ(observe().reason, "not-offered");

    // Another product's limits are passed over for an earlier line; a future event does not count,
    // and the search goes on in the next file.
    std::filesystem::remove_all(home / ".codex");
    const auto older = rollout("rollout-older.jsonl", event(time(600s), twoWindows) + "\n");
    // Both files are written within moments, so this one is set back 500 seconds to make the other
    // clearly the newer and first to be searched.
    std::filesystem::last_write_time(older, std::filesystem::file_time_type::clock::now() - 500s);
    // Read from the end, the event 60 seconds ahead is met first and ends the search in this file
    // without a result. The usable 7 percent further up is therefore not reported, and the older
    // file supplies 12.5.
    rollout("rollout-newer.jsonl",
            event(time(200s), R"({"primary":{"used_percent":7}})") + "\n" +
                event(time(100s), R"({"limit_id":"other","primary":{"used_percent":1}})") + "\n" +
                event(time(-60s), R"({"primary":{"used_percent":2}})") + "\n");
    const auto seen = observe();
    ASSERT_EQ(seen.windows.size(), 2u); // the future line hid the newer file's own events
    EXPECT_EQ(seen.windows[0].usedPercent, 12.5);

    // Limits that carry another limit_id give no observation at all, which is what lets the search
    // move on to an earlier line.
    const auto direct = CodexRolloutQuotaProbe::observation(
        event(time(100s), R"({"limit_id":"other","primary":{"used_percent":1}})"));
    EXPECT_FALSE(direct);
    // Null limits still count as an observation, only with nothing in it, so they are told apart
    // from a line that is passed over.
    const auto nullLimits = CodexRolloutQuotaProbe::observation(event(time(100s), "null"));
    ASSERT_TRUE(nullLimits);
    EXPECT_TRUE(nullLimits->limits->empty());
}

TEST_F(ProbeFixture, ALineAcrossTwoStepsIsFoundAndTheBudgetBoundsTheRead) {
    const std::string hit = event(time(30s), twoWindows);
    // The event straddles the border of the last step.
    const std::string text = hit + "\n" + std::string(CodexRolloutQuotaProbe::stepBytes - 10, 'x') + "\n";
    // Behind the event come 1 + (stepBytes - 10) + 1 = stepBytes - 8 bytes, so the last step holds
    // just the final 8 bytes of the event. Neither part parses alone; the steps must be joined.
    const auto path = rollout("rollout-c.jsonl", text);
    const auto size = static_cast<std::int64_t>(text.size());
    const auto found =
        CodexRolloutQuotaProbe::lastRateLimits(path.string(), size, 4'194'304, *env.fileSystem);
    ASSERT_TRUE(found.observation);
    EXPECT_EQ(found.bytesRead, size);
    // The budget is spent from the end of the file. Its last 1000 bytes are filler, so the event
    // at the front stays out of reach and the count stops at exactly 1000.
    const auto capped = CodexRolloutQuotaProbe::lastRateLimits(path.string(), size, 1000, *env.fileSystem);
    EXPECT_FALSE(capped.observation);
    EXPECT_EQ(capped.bytesRead, 1000);
    EXPECT_EQ(CodexRolloutQuotaProbe::lastRateLimits(path.string(), 0, 1000, *env.fileSystem).bytesRead, 0);
    // A file shorter than its listed size ends at the short read.
    const auto shrunk =
        CodexRolloutQuotaProbe::lastRateLimits(path.string(), size + 100, 4'194'304, *env.fileSystem);
    EXPECT_FALSE(shrunk.observation);
    EXPECT_EQ(shrunk.bytesRead, 0);
}

TEST_F(ProbeFixture, NoRecentRolloutIsNotObserved) {
    EXPECT_EQ(observe().reason, "codex-not-observed");
    const auto old = rollout("rollout-old.jsonl", event(time(60s), twoWindows) + "\n");
    // The event is a minute old and the folder is today's, yet eight days since the last
    // modification rule the file out: recency is judged by the file time.
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - hours(24 * 8));
    // Fresh and with valid content, but the name does not start with "rollout-", so it must not
    // count as a rollout.
    rollout("notes.jsonl", event(time(60s), twoWindows) + "\n");
    EXPECT_EQ(observe().reason, "codex-not-observed");
    EXPECT_EQ(CodexRollouts::codexHome(env), env.home + "/.codex");
}
