// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/UsageHub.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsageQuotaMerge.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using kit::UsageAgentStatus;

namespace {

// 04:00 UTC is 12:00 in Asia/Shanghai, the zone hubEnvironment sets, so the local day is
// 2026-09-27 either way, the same day the fake's totals carry.
const auto hubNow = sys_days(2026y / September / 27) + hours(4);

// An adapter whose answers the test scripts and whose calls it counts.
class FakeAdapter final : public UsageAdapter {
public:
    // The public fields may be changed between runs, because the hub holds the same object through
    // a shared pointer. That is how a test makes a later run behave differently from an earlier
    // one.
    explicit FakeAdapter(std::string id)
        : id_(std::move(id)) {}
    AdapterAvailability availability = AdapterAvailability::available();
    // Reset it to stand for an adapter that cannot give a fingerprint, which makes the hub collect
    // at every run.
    std::optional<std::string> fp = "fp1";
    std::exception_ptr error;
    std::optional<kit::UsageSnapshot> legacy;
    std::vector<std::string> readPaths;
    kit::UsageAgentStatus status = UsageAgentStatus::ok;
    // Mutable because the adapter interface is const. The three counters show how far the hub got
    // with this adapter: detect, then fingerprint, then collect.
    mutable int detects = 0, fingerprints = 0, collects = 0;

    std::string agentID() const override { return id_; }
    std::vector<std::string> roots(const AdapterEnvironment&) const override { return {"/allowed"}; }
    platform::Async<AdapterAvailability> detect(AdapterEnvironment) const override {
        ++detects;
        co_return availability;
    }
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment) const override {
        ++fingerprints;
        co_return fp;
    }
    // Counts the call before anything can throw, so a failing collect shows up in collects as
    // well.
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override {
        ++collects;
        // The content read is dropped; the reads only matter for what the hub then reports in
        // deniedPaths.
        for (const auto& path : readPaths)
            env.fileSystem->readHead(path, 10);
        if (error)
            std::rethrow_exception(error);
        kit::UsageAgentSection section;
        // Deliberately not id_. The tests look sections up by the adapter's id, so they hold only
        // if the hub puts its own id over this one.
        section.agent = "written-by-adapter";
        section.status = status;
        // One of the numbers grows with each collect, 10 at the first and 20 at the second, so a
        // section collected again cannot pass for a reused one.
        section.today = kit::UsageTotalsV2{"2026-09-27", 1, 2, 3, 4, std::nullopt, 10 * collects, 1};
        co_return AdapterOutput{section, legacy};
    }

private:
    std::string id_;
};

class FakeProbe final : public UsageQuotaProbe {
public:
    FakeProbe(std::string id, UsageQuotaObservation observation)
        : id_(std::move(id))
        , observation_(std::move(observation)) {}
    mutable int calls = 0;
    std::string agentID() const override { return id_; }
    std::vector<std::string> roots(const AdapterEnvironment&) const override { return {"/quota"}; }
    platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override {
        ++calls;
        // The path lies outside the probe's root, so each observation leaves one entry in
        // deniedPaths, which also reveals whether the probe ran.
        env.fileSystem->exists("/elsewhere/quota.json");
        co_return observation_;
    }

private:
    std::string id_;
    UsageQuotaObservation observation_;
};

UsageQuotaObservation withWindows(std::vector<kit::UsageQuotaWindow> windows) {
    UsageQuotaObservation observation;
    observation.windows = std::move(windows);
    return observation;
}

// Pass std::nullopt as the second argument for a window that was never observed; leaving it out
// gives one observed at hubNow.
kit::UsageQuotaWindow window(std::string id, std::optional<system_clock::time_point> observed = hubNow) {
    kit::UsageQuotaWindow w;
    w.id = std::move(id);
    w.usedPercent = 10;
    w.observedAt = observed;
    return w;
}

// The machine id and time zone set here are the values the snapshot has to repeat. A test that
// needs a later moment changes env.now on its own copy.
AdapterEnvironment hubEnvironment() {
    AdapterEnvironment env;
    env.now = hubNow;
    env.calendar.timeZoneID = "Asia/Shanghai";
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    env.context.machineId = "m1";
    return env;
}

// Holds the fakes and the hub built from them. Fill adapters and probes before make(), which
// copies both lists; the fakes themselves stay shared and can be altered afterwards. The hub's
// callbacks capture this object's address and read disabled and stored at each call, so a Hub must
// stay where it is once make() has run.
struct Hub {
    std::vector<std::shared_ptr<FakeAdapter>> adapters;
    std::vector<std::shared_ptr<FakeProbe>> probes;
    std::set<std::string> disabled;
    int coldStarts = 0;
    std::optional<kit::UsageSnapshotV2> stored;
    std::unique_ptr<UsageHub> hub;

    void make() {
        std::vector<std::shared_ptr<const UsageAdapter>> a(adapters.begin(), adapters.end());
        std::vector<std::shared_ptr<const UsageQuotaProbe>> p(probes.begin(), probes.end());
        hub = std::make_unique<UsageHub>(
            a, p, [this](const std::string& id) { return !disabled.count(id); },
            [this](const std::string&) {
                // Counts how often the hub asks for its stored snapshot; the answer is whatever
                // stored holds at that moment, possibly nothing.
                ++coldStarts;
                return stored;
            },
            kit::UsageSnapshotV2::Collector{"ZentrovaMac", std::nullopt});
    }
    // Every run happens at hubNow unless the caller passes another environment.
    UsageHubOutput run(AdapterEnvironment env = hubEnvironment()) {
        return zentrova::app::usagetest::runAsync<UsageHubOutput>([&] { return hub->run(env); });
    }
    std::vector<kit::UsageAgentSection> probeOnly() {
        return zentrova::app::usagetest::runAsync<std::vector<kit::UsageAgentSection>>(
            [&] { return hub->probeOnly(hubEnvironment()); });
    }
};

// Dereferences the lookup without a check, so the agent must be in the snapshot. The result refers
// into the output: keep the output alive, or copy the section within the same statement when the
// output is a temporary.
const kit::UsageAgentSection& sectionOf(const UsageHubOutput& out, const std::string& id) {
    return *out.snapshot.section(id);
}

} // namespace

TEST(UsageHubTest, EmptyHubGivesAnEmptySnapshot) {
    Hub h;
    h.probes.push_back(std::make_shared<FakeProbe>("claude", UsageQuotaObservation{}));
    h.make();
    auto out = h.run();
    EXPECT_EQ(out.snapshot.schemaVersion, 2);
    EXPECT_EQ(out.snapshot.machineId, "m1");
    EXPECT_EQ(out.snapshot.timeZone, "Asia/Shanghai");
    EXPECT_TRUE(out.snapshot.agents.empty());
    // The probe belongs to an agent that has no adapter here, so it is not called and adds no
    // section.
    EXPECT_EQ(h.probes[0]->calls, 0);
}

TEST(UsageHubTest, EachAgentGetsOneSectionWhateverItsAdapterDid) {
    Hub h;
    for (const char* id : {"zeta", "kimi", "claude", "alpha", "codex"})
        h.adapters.push_back(std::make_shared<FakeAdapter>(id));
    // The indices follow the list of ids above: 0 is zeta, 1 kimi, 2 claude, 3 alpha and 4 codex.
    h.adapters[0]->availability = AdapterAvailability::noSource();
    h.adapters[1]->availability = AdapterAvailability::unsupported("no-token-data");
    h.adapters[3]->error = std::make_exception_ptr(AdapterError(AdapterError::Code::failed));
    h.disabled = {"codex"};
    h.probes.push_back(std::make_shared<FakeProbe>("zeta", withWindows({window("zeta.w")})));
    h.probes.push_back(std::make_shared<FakeProbe>("codex", withWindows({window("codex.w")})));
    h.make();
    auto out = h.run();
    std::vector<std::string> order;
    for (const auto& s : out.snapshot.agents)
        order.push_back(s.agent);
    // This is neither the order of adding nor plain alphabetical order, in which alpha would come
    // first: claude, codex and kimi lead and the other two follow.
    EXPECT_EQ(order, (std::vector<std::string>{"claude", "codex", "kimi", "alpha", "zeta"}));
    EXPECT_EQ(sectionOf(out, "claude").status, UsageAgentStatus::ok);
    // Compares the whole section, so a disabled agent may carry nothing but its id and status.
    EXPECT_EQ(sectionOf(out, "codex"), (kit::UsageAgentSection{"codex", UsageAgentStatus::disabled}));
    EXPECT_EQ(sectionOf(out, "kimi").errorCode, "no-token-data");
    EXPECT_EQ(sectionOf(out, "kimi").status, UsageAgentStatus::unsupported);
    EXPECT_EQ(sectionOf(out, "zeta").status, UsageAgentStatus::noSource);
    EXPECT_EQ(sectionOf(out, "zeta").windows.size(), 1u) << "probes of an agent without a source still run";
    EXPECT_EQ(h.probes[1]->calls, 0) << "a disabled agent's probes do not run";
    // Each kind of agent drops out one step later than the one before: codex is disabled and not
    // even detected, kimi is unsupported and not fingerprinted, zeta has no source and is not
    // collected.
    EXPECT_EQ(h.adapters[4]->detects, 0);
    EXPECT_EQ(h.adapters[1]->fingerprints, 0);
    EXPECT_EQ(h.adapters[0]->collects, 0);
    const auto& failed = sectionOf(out, "alpha");
    EXPECT_EQ(failed.status, UsageAgentStatus::error);
    EXPECT_EQ(failed.errorCode, "failed");
    // Alpha has no earlier numbers to fall back on, so its section is an error without an
    // observation time.
    EXPECT_FALSE(failed.observedAt);
    // Only a thrown error is a failure. Disabled, unsupported and missing sources appear in
    // neither failures nor succeededAgents.
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0].agent, "alpha");
    EXPECT_EQ(out.succeededAgents, std::vector<std::string>{"claude"});
    // One entry, from zeta's probe; codex's probe would have added a second.
    EXPECT_EQ(out.deniedPaths, std::vector<std::string>{"/elsewhere/quota.json"});
}

TEST(UsageHubTest, FingerprintsDecideWhenToCollectAgain) {
    Hub h;
    h.adapters.push_back(std::make_shared<FakeAdapter>("claude"));
    h.adapters[0]->legacy = kit::UsageSnapshot{};
    h.make();
    auto first = h.run();
    ASSERT_TRUE(first.legacyV1);
    // Five minutes later with the fingerprint still "fp1", so the hub has to reuse the first
    // section instead of collecting.
    auto second = h.run(([] {
        auto env = hubEnvironment();
        env.now = hubNow + minutes(5);
        return env;
    })());
    EXPECT_EQ(h.adapters[0]->collects, 1);
    auto reused = sectionOf(second, "claude");
    EXPECT_EQ(reused.observedAt, hubNow + minutes(5));
    // The reused section is dated at the second run. Putting the first time back lets the next
    // line compare all the other fields at once.
    reused.observedAt = sectionOf(first, "claude").observedAt;
    EXPECT_EQ(reused, sectionOf(first, "claude"));
    ASSERT_TRUE(second.legacyV1);
    EXPECT_EQ(second.legacyV1->collectedAt, hubNow + minutes(5));
    // A reused section counts as a success just like a collected one.
    EXPECT_EQ(second.succeededAgents, std::vector<std::string>{"claude"});

    // The adapter still answers "fp1", so only the forgotten fingerprint can bring the next run to
    // collect, the second time in all.
    zentrova::app::usagetest::runAsync<bool>([&]() -> platform::Async<bool> {
        co_await h.hub->invalidateFingerprints();
        co_return true;
    });
    h.run();
    EXPECT_EQ(h.adapters[0]->collects, 2);

    h.adapters[0]->fp.reset();
    h.run();
    h.run();
    EXPECT_EQ(h.adapters[0]->collects, 4) << "no fingerprint: collect every run";

    // The new fingerprint explains the fifth collect. The sixth happens although "fp2" has not
    // changed, because the partial status keeps the section from being reused.
    h.adapters[0]->fp = "fp2";
    h.adapters[0]->status = UsageAgentStatus::partial;
    h.run();
    h.run();
    EXPECT_EQ(h.adapters[0]->collects, 6) << "a section that is not ok is collected again";
}

TEST(UsageHubTest, FailuresKeepTheLastNumbers) {
    Hub h;
    h.adapters.push_back(std::make_shared<FakeAdapter>("codex"));
    h.adapters.push_back(std::make_shared<FakeAdapter>("kimi"));
    h.adapters[1]->error = std::make_exception_ptr(AdapterError(AdapterError::Code::parseIncompatible));
    h.make();
    auto good = sectionOf(h.run(), "codex");
    // Without a new fingerprint the second run would reuse the good section and not reach the
    // error.
    h.adapters[0]->fp = "fp2";
    h.adapters[0]->error = std::make_exception_ptr(AdapterError(AdapterError::Code::timeout));
    auto out = h.run();
    auto failed = sectionOf(out, "codex");
    EXPECT_EQ(failed.status, UsageAgentStatus::partial);
    EXPECT_EQ(failed.errorCode, "timeout");
    // The timeout lowers the status to partial while the totals of the first run stay.
    EXPECT_EQ(failed.today, good.today);
    const auto& parse = sectionOf(out, "kimi");
    EXPECT_EQ(parse.status, UsageAgentStatus::partial);
    EXPECT_EQ(parse.errorCode, "parse-incompatible");
    // Kimi has failed from the start, so there are no totals to keep. This error code still gives
    // partial, whereas AdapterError::Code::failed without earlier numbers gives error.
    EXPECT_FALSE(parse.today);
    h.adapters[0]->error = nullptr;
    h.run();
    // The fingerprint is "fp2" both at the failure and now. Had the failed run stored it, this run
    // would reuse the section and the count would stay at 2.
    EXPECT_EQ(h.adapters[0]->collects, 3) << "a failure forgets the fingerprint";
}

TEST(UsageHubTest, WarmUpOnceFromTheStore) {
    Hub h;
    h.adapters.push_back(std::make_shared<FakeAdapter>("claude"));
    h.adapters.push_back(std::make_shared<FakeAdapter>("codex"));
    kit::UsageSnapshotV2 stored;
    kit::UsageAgentSection claude{"claude", UsageAgentStatus::ok};
    claude.today = kit::UsageTotalsV2{"2026-09-26"};
    // Three kinds of stored section: a good one, a partial one, and one whose id matches no
    // adapter.
    stored.agents = {claude, kit::UsageAgentSection{"codex", UsageAgentStatus::partial},
                     kit::UsageAgentSection{"Bad Id", UsageAgentStatus::ok}};
    h.stored = stored;
    h.probes.push_back(std::make_shared<FakeProbe>("claude", withWindows({window("claude.five_hour")})));
    h.make();
    auto sections = h.probeOnly();
    // Claude returns with its stored totals plus the probe's window. Codex was stored as partial
    // and comes back as noSource, and "Bad Id" is left out.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].today, claude.today);
    EXPECT_EQ(sections[0].windows.size(), 1u);
    EXPECT_EQ(sections[1].status, UsageAgentStatus::noSource);
    h.probeOnly();
    h.run();
    // Two probeOnly calls and one run have gone by, and the store was read for the first of them
    // only.
    EXPECT_EQ(h.coldStarts, 1);
    EXPECT_EQ(h.adapters[0]->collects, 1) << "a warmed section is collected at the first run";

    Hub fresh;
    fresh.make();
    zentrova::app::usagetest::runAsync<bool>([&]() -> platform::Async<bool> {
        // Resetting before the first run counts as the warm-up, so the store is not asked at all.
        co_await fresh.hub->reset();
        co_return true;
    });
    fresh.run();
    EXPECT_EQ(fresh.coldStarts, 0);
}

TEST(UsageHubTest, QuotaMerge) {
    auto at = [](int h) { return sys_days(2026y / September / 27) + hours(h); };
    UsageQuotaMerge merge;
    UsageQuotaObservation first;
    first.reason = "not-offered";
    first.limitResetsAt = at(10);
    // The same id twice within one observation, and once more in the second. Each has its own
    // time, so the result shows which was kept.
    first.windows = {window("a.w", hubNow), window("a.w", hubNow - hours(1))};
    first.reportsCredits = true;
    first.credits = kit::UsageCredits{};
    first.credits->balance = 5;
    UsageQuotaObservation second;
    second.reason = "parse-failure";
    second.limitResetsAt = at(12);
    second.windows = {window("a.w", hubNow - hours(2)), window("a.x", hubNow)};
    // Reports credits but holds none, which must clear the balance of 5 from the first
    // observation.
    second.reportsCredits = true;
    UsageQuotaObservation third;
    merge.merge(first);
    merge.merge(second);
    // A blank observation must not undo anything: the 12:00 reset time and the credits answer of
    // the second one stand.
    merge.merge(third);
    kit::UsageAgentSection section{"a", UsageAgentStatus::ok};
    section.credits = kit::UsageCredits{};
    section.quotaReason = "adapter";
    auto applied = merge.apply(section, hubNow);
    // Four windows went in under two ids, a.w and a.x.
    ASSERT_EQ(applied.windows.size(), 2u);
    EXPECT_EQ(applied.windows[0].observedAt, hubNow) << "the first window of an id stays";
    EXPECT_FALSE(applied.quotaReason) << "no reason once there are windows";
    EXPECT_EQ(applied.limitResetAt, at(12));
    EXPECT_FALSE(applied.credits) << "the last probe that reports credits found none";

    UsageQuotaMerge empty;
    // Merging a blank observation still means a probe has answered, so the section's old window,
    // reason and reset time are removed.
    empty.merge(UsageQuotaObservation{});
    section.windows = {window("old")};
    section.limitResetAt = at(1);
    auto cleared = empty.apply(section, hubNow);
    EXPECT_TRUE(cleared.windows.empty());
    EXPECT_FALSE(cleared.quotaReason);
    EXPECT_FALSE(cleared.limitResetAt);
    EXPECT_TRUE(cleared.credits) << "a probe that reports no credits leaves them";

    // The limit is 21600 seconds, six hours: a window exactly that old is still fresh, one second
    // more makes it stale.
    auto edge = window("e", hubNow - seconds(21600));
    auto old = window("o", hubNow - seconds(21601));
    auto reset = window("r", hubNow);
    // A window whose reset time equals now has already run out and is stale, however recently it
    // was observed.
    reset.resetsAt = hubNow;
    auto unobserved = window("u", std::nullopt);
    auto wasFalse = window("f", hubNow + hours(1));
    wasFalse.stale = false;
    auto marked = UsageQuotaMerge::markingStale({edge, old, reset, unobserved, wasFalse}, hubNow);
    std::vector<std::optional<bool>> stale;
    for (const auto& w : marked)
        stale.push_back(w.stale);
    // A fresh window has no stale value rather than false, so the false set on the last window is
    // removed too.
    EXPECT_EQ(stale, (std::vector<std::optional<bool>>{std::nullopt, true, true, true, std::nullopt}));
}

TEST(UsageHubTest, GuardsLimitEachAdapterToItsRoots) {
    Hub h;
    h.adapters.push_back(std::make_shared<FakeAdapter>("claude"));
    // The adapter's only root is /allowed. A repeated read is listed each time, and auth.json is
    // refused although it lies under the root.
    h.adapters[0]->readPaths = {"/etc/passwd", "/etc/passwd", "/allowed/auth.json"};
    h.make();
    auto out = h.run();
    EXPECT_EQ(out.deniedPaths,
              (std::vector<std::string>{"/etc/passwd", "/etc/passwd", "/allowed/auth.json"}));
}
