/*
 * Feeds hand-made machine, session, usage and approval summaries to build and checks the snapshot
 * that comes out. The helpers fill in defaults, and each test changes just the fields it is about.
 * Time is passed in as one fixed instant, so ages, day boundaries and due times do not depend on
 * the clock of the test machine. The optional arguments after the time are, in order, ready-made
 * counts, the agents to show, the computers to show and a time zone.
 */
#include "widgets/WidgetSnapshotBuilder.hpp"

#include "domain/Localization/Glossary.hpp"
#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

namespace zentrova::widgets {
namespace {

using namespace std::chrono_literals;
namespace widgetBuilder = WidgetSnapshotBuilder;
using kit::MachineSummary;
using kit::SessionSummary;

// 2026-03-10 12:00:00 UTC.
constexpr std::int64_t builderNowMs = 1'773'144'000'000;
// The same instant in the type build takes. Sessions compute their age from the integer form, so
// the two must stay equal.
const WidgetTime builderNow = WidgetTime(std::chrono::milliseconds(builderNowMs));

MachineSummary builderMachine(std::string id, bool online, std::optional<std::string> name = std::nullopt) {
    MachineSummary machine;
    machine.id = std::move(id);
    machine.displayName = std::move(name);
    machine.isOnline = online;
    // Claude is available on each machine made here, which the expected agent counts of the usage
    // test rely on.
    machine.claudeAvailable = true;
    return machine;
}

// The time is an age in milliseconds, so a larger number means an older session. Passing false for
// running clears isThinking but leaves the session active.
SessionSummary builderSession(std::string id, std::optional<std::string> machine, std::int64_t updatedAgoMs,
                              bool running = true) {
    SessionSummary session;
    session.id = std::move(id);
    session.machineId = std::move(machine);
    session.agent = kit::SyncAgent::claude;
    session.active = true;
    session.isThinking = running;
    session.updatedAt = builderNowMs - updatedAgoMs;
    return session;
}

// Here createdAt is an absolute time, not an age as in builderSession, so a smaller number means
// an older approval.
kit::ApprovalSummary
builderApproval(std::string id, std::string session, std::int64_t createdAt,
                kit::ApprovalSummaryStatus status = kit::ApprovalSummaryStatus::pending) {
    kit::ApprovalSummary approval;
    approval.id = std::move(id);
    approval.sessionId = std::move(session);
    approval.agent = kit::SyncAgent::claude;
    approval.tool = "Bash";
    // A recognisable command, so that the list test can tell the snapshot shows a general line and
    // not the arguments.
    approval.argumentsSummary = "rm -rf /tmp/x";
    approval.createdAt = createdAt;
    approval.status = status;
    return approval;
}

TEST(WidgetSnapshotBuilderTest, EmptyInputsAndVisibility) {
    // With no input the usage is absent, not a record full of zeros.
    const auto empty = widgetBuilder::build({}, {}, {}, {}, {}, builderNow);
    EXPECT_EQ(empty.schemaVersion, 2);
    EXPECT_EQ(empty.generatedAt, builderNow);
    EXPECT_TRUE(empty.computers.empty());
    EXPECT_EQ(empty.waitingCount, 0);
    EXPECT_FALSE(empty.usage);
    EXPECT_TRUE(empty.sessions.empty());

    const std::vector<MachineSummary> machines = {builderMachine("m1", true, std::string("  Studio \n"))};
    // The three sessions differ in their computer: one that is listed, none at all, and one that
    // is not in the machine list.
    const std::vector<SessionSummary> sessions = {builderSession("s1", std::string("m1"), 1000),
                                                  builderSession("loose", std::nullopt, 1000),
                                                  builderSession("stranger", std::string("m9"), 1000)};
    const auto all = widgetBuilder::build(machines, sessions, {}, {}, {}, builderNow);
    EXPECT_EQ(all.computers.at(0).name, "Studio");
    EXPECT_EQ(all.runningCount, 3); // the stranger's computer is unknown, its session still counts
    EXPECT_EQ(all.sessions.size(), 3u);

    // An empty set is not the same as no set. Without a set nothing is filtered, while the empty
    // one hides m1 and the sessions tied to m1 or m9. The loose session stays because it belongs
    // to no computer.
    const auto noComputers = widgetBuilder::build(machines, sessions, {}, {}, {}, builderNow, std::nullopt,
                                                  std::nullopt, std::set<std::string>{});
    EXPECT_TRUE(noComputers.computers.empty());
    ASSERT_EQ(noComputers.sessions.size(), 1u);
    EXPECT_EQ(noComputers.sessions[0].id, "loose");

    const auto claudeOnly = widgetBuilder::build(machines, sessions, {}, {}, {}, builderNow, std::nullopt,
                                                 std::set<std::string>{"claude"});
    EXPECT_EQ(claudeOnly.sessions.size(), 2u); // the stranger's session goes once agents are filtered

    auto zent = builderSession("z", std::string("m1"), 1000);
    // The flavor takes precedence over the agent value and is lower-cased; when it is empty, the
    // id falls back to the agent, here claude. An id without a display name of its own is shown as
    // it is.
    zent.agentFlavor = "Hermes-Zent";
    EXPECT_EQ(widgetBuilder::agentID(zent), "hermes-zent");
    EXPECT_EQ(widgetBuilder::agentName("hermes-zent"), "hermes-zent");
    zent.agentFlavor = "";
    EXPECT_EQ(widgetBuilder::agentID(zent), "claude");
    zent.agentFlavor = "hermes-zent";
    // The filter compares whole ids, so hermes does not let hermes-zent through.
    EXPECT_TRUE(widgetBuilder::build(machines, {zent}, {}, {}, {}, builderNow, std::nullopt,
                                     std::set<std::string>{"hermes"})
                    .sessions.empty());
    EXPECT_EQ(widgetBuilder::build(machines, {zent}, {}, {}, {}, builderNow, std::nullopt,
                                   std::set<std::string>{"hermes-zent"})
                  .sessions.size(),
              1u);
}

TEST(WidgetSnapshotBuilderTest, CountsStatesAndSteps) {
    // The limit for a silent running session is 30 minutes, or 1,800,000 ms, and it is inclusive:
    // exactly that age is possibly stuck, one millisecond less is still working.
    auto stale = builderSession("stale", std::string("m1"), 1'800'000);
    auto fresh = builderSession("fresh", std::string("m1"), 1'799'999);
    auto never = builderSession("never", std::string("m1"), 0);
    // An age of 0 would give the current time, so the field is overwritten to get a session whose
    // update time really is zero.
    never.updatedAt = 0;
    auto helpers = builderSession("helpers", std::string("m1"), 10);
    // Running sub-agents replace the general running text as the current step, with their number
    // filled in.
    helpers.activeSubAgents = kit::ActiveSubAgents{2, std::nullopt};
    auto idle = builderSession("idle", std::string("m1"), 20, false);
    const auto snapshot = widgetBuilder::build({builderMachine("m1", true)},
                                               {stale, fresh, never, helpers, idle}, {}, {}, {}, builderNow);
    EXPECT_EQ(snapshot.runningCount, 3);
    // Looking items up by id keeps these checks independent of the order of the snapshot's list.
    std::map<std::string, WidgetSessionItem> items;
    for (const auto& item : snapshot.sessions)
        items.emplace(item.id, item);
    EXPECT_EQ(items.at("stale").state, WidgetSessionState::possiblyStuck);
    EXPECT_EQ(items.at("fresh").state, WidgetSessionState::working);
    EXPECT_EQ(items.at("fresh").currentStep, domain::Glossary::status(domain::ConversationStatus::running));
    EXPECT_EQ(items.at("helpers").currentStep, kit::KitResources::tr("%lld 个子任务运行中", {2}));
    EXPECT_EQ(items.at("idle").state, WidgetSessionState::idle);
    // These sessions carry no title, so one is built from the agent's display name.
    EXPECT_EQ(items.at("fresh").title, kit::KitResources::tr("%@ 会话", {std::string("Claude Code")}));
    EXPECT_FALSE(items.at("fresh").lastLine);

    // A pending approval on an offline computer: the computer counts it, the agent and the totals do not.
    auto asking = builderSession("asking", std::string("m2"), 10, false);
    asking.pendingApprovalCount = 1;
    const auto offline =
        widgetBuilder::build({builderMachine("m2", false)}, {asking}, {}, {}, {}, builderNow);
    EXPECT_EQ(offline.computers.at(0).waiting, 1);
    EXPECT_EQ(offline.computers.at(0).agents.at(0).waiting, 0);
    EXPECT_EQ(offline.waitingCount, 0);
    EXPECT_EQ(offline.sessions.at(0).state, WidgetSessionState::offline);

    // Counts passed in win over those worked out from the sessions. The same input gave a waiting
    // total of 0 above and gives 7 here, and the per-computer map sets running to 4 even though
    // the computer is offline.
    kit::LiveListCounts counts;
    counts.waiting = 7;
    counts.running = 9;
    counts.runningByMachine["m2"] = 4;
    const auto counted =
        widgetBuilder::build({builderMachine("m2", false)}, {asking}, {}, {}, {}, builderNow, counts);
    EXPECT_EQ(counted.waitingCount, 7);
    EXPECT_EQ(counted.runningCount, 9);
    EXPECT_EQ(counted.computers.at(0).waiting, 1); // no entry in waitingByMachine: its pending count
    EXPECT_EQ(counted.computers.at(0).running, 4);
}

TEST(WidgetSnapshotBuilderTest, ListsAreCappedAndOrdered) {
    std::vector<SessionSummary> sessions;
    // The age shrinks as i grows: s0 is 25 seconds old and s24 one second. Newest first with a cap
    // of 20 therefore runs from s24 to s5 and drops s0 to s4.
    for (int i = 0; i < 25; ++i)
        sessions.push_back(builderSession("s" + std::to_string(i), std::string("m1"), 1000 * (25 - i)));
    std::vector<kit::ApprovalSummary> approvals;
    // Approvals are ordered the other way, oldest first. a11 has time 1000 and leads, a0 has
    // 12000, and the cap of 10 drops a1 and a0.
    for (int i = 0; i < 12; ++i)
        approvals.push_back(
            builderApproval("a" + std::to_string(i), "s" + std::to_string(i), 1000 * (12 - i)));
    // This one and the next have the earliest time, so they would lead the list if they were not
    // dropped: the first names a session that is not there, the second is already decided.
    approvals.push_back(builderApproval("gone", "nobody", 1));
    approvals.push_back(builderApproval("done", "s1", 1, kit::ApprovalSummaryStatus::approved));
    const auto snapshot =
        widgetBuilder::build({builderMachine("m1", true)}, sessions, {}, {}, approvals, builderNow);
    ASSERT_EQ(snapshot.sessions.size(), 20u);
    EXPECT_EQ(snapshot.sessions.front().id, "s24");
    EXPECT_EQ(snapshot.sessions.back().id, "s5");
    ASSERT_EQ(snapshot.approvals.size(), 10u);
    EXPECT_EQ(snapshot.approvals.front().id, "a11");
    EXPECT_EQ(snapshot.approvals.back().id, "a2");
    EXPECT_EQ(snapshot.approvals.front().summary, kit::KitResources::tr("需要你审批"));
    EXPECT_EQ(snapshot.approvals.front().agent, "claude");

    MachineSummary machine = builderMachine("m3", true);
    // Claude comes from its own flag and not from this map. Codex is true here but is left out of
    // the result, as codexAvailable was not set. The unknown id and the false entry are dropped
    // too. Kimi comes before gemini, so the result does not follow the sorted keys of the map.
    machine.agentAvailability = std::map<std::string, bool>{
        {"kimi", true}, {"gemini", true}, {"codex", true}, {"unknown", true}, {"dsh", false}};
    EXPECT_EQ(widgetBuilder::installedAgentIDs(machine),
              (std::vector<std::string>{"claude", "kimi", "gemini"}));
    // A session of an agent that is not installed still puts that agent on the computer's list. It
    // is marked as not installed and, with one running session, stands ahead of the three idle
    // installed ones.
    auto codexSession = builderSession("c", std::string("m3"), 10);
    codexSession.agent = kit::SyncAgent::codex;
    const auto computer =
        widgetBuilder::build({machine}, {codexSession}, {}, {}, {}, builderNow).computers.at(0);
    ASSERT_EQ(computer.agents.size(), 4u);
    EXPECT_EQ(computer.agents[0].id, "codex");
    EXPECT_FALSE(computer.agents[0].installed);
    EXPECT_EQ(computer.agents[0].running, 1);
    EXPECT_EQ(computer.agents[1].id, "claude");
    EXPECT_EQ(computer.agents[3].id, "gemini");
}

kit::UsageMachineSnapshot builderUsage(std::string machine, std::vector<kit::UsageAgentSection> sections) {
    kit::UsageMachineSnapshot snapshot;
    snapshot.machineId = std::move(machine);
    snapshot.snapshot.agents = std::move(sections);
    return snapshot;
}

// Tokens and cost are optional on purpose: an empty value means the number is missing, which is
// not the same as zero. Each section also carries 5 tokens on 2026-03-09, so the daily sum for
// that date is 5 times the number of sections.
kit::UsageAgentSection builderSection(std::string agent, std::optional<std::int64_t> tokens,
                                      std::optional<double> cost) {
    kit::UsageAgentSection section;
    section.agent = std::move(agent);
    section.status = kit::UsageAgentStatus::ok;
    // The totals must exist before the next two lines write through them.
    section.today = kit::UsageTotalsV2{};
    section.today->totalTokens = tokens;
    section.today->costUSD = cost;
    section.pricesAsOf = "2026-03-01";
    kit::UsageSeriesPoint point;
    point.start = "2026-03-09";
    point.totalTokens = 5;
    section.series = {point};
    return section;
}

TEST(WidgetSnapshotBuilderTest, UsageDaysAndNextTask) {
    auto two = builderMachine("m1", true);
    two.codexAvailable = true;
    // Two agents are expected, claude and codex on m1; the offline computer adds none. With no
    // usage data the total is absent and marked as a lower bound.
    const auto missing =
        widgetBuilder::build({two, builderMachine("off", false)}, {}, {}, {}, {}, builderNow);
    ASSERT_TRUE(missing.usage);
    EXPECT_EQ(missing.usage->agentsExpected, 2);
    EXPECT_EQ(missing.usage->agentsWithData, 0);
    EXPECT_TRUE(missing.usage->isLowerBound);
    EXPECT_FALSE(missing.usage->todayTokens);

    // Tokens add up to 100 + 50 + 1 = 151 and costs to 0.5 + 0.25 = 0.75, both exact in binary, so
    // plain equality works. Claude on m1 has no cost, and the sum is still marked as a lower bound
    // although three sections have data.
    const auto withData = widgetBuilder::build(
        {two, builderMachine("m2", true)}, {},
        {builderUsage("m1", {builderSection("claude", 100, std::nullopt), builderSection("codex", 50, 0.5)}),
         builderUsage("m2", {builderSection("claude", 1, 0.25)})},
        {}, {}, builderNow, std::nullopt, std::nullopt, std::nullopt, std::string("Europe/Berlin"));
    ASSERT_TRUE(withData.usage);
    EXPECT_EQ(withData.usage->todayTokens, 151);
    EXPECT_EQ(withData.usage->todayCostUSD, 0.75);
    EXPECT_TRUE(withData.usage->isLowerBound);
    EXPECT_EQ(withData.usage->agentsWithData, 3);
    EXPECT_EQ(withData.usage->pricesAsOf, "2026-03-01");
    // Seven days ending today, the 4th to the 10th. Index 5 is the 9th, with 3 × 5 = 15 tokens.
    // The 10th has no series point, so its value is absent and is not filled from today's total.
    ASSERT_EQ(withData.usage->daily->size(), 7u);
    EXPECT_EQ(withData.usage->daily->front().day, "2026-03-04");
    EXPECT_EQ(withData.usage->daily->back().day, "2026-03-10");
    EXPECT_EQ((*withData.usage->daily)[5].tokens, 15);
    EXPECT_FALSE(withData.usage->daily->back().tokens);
    EXPECT_FALSE(widgetBuilder::build({builderMachine("off", false)}, {}, {}, {}, {}, builderNow).usage);

    // Just after midnight in Tokyo it is already the 11th there.
    const auto tokyo = widgetBuilder::dailyTokens(
        {}, WidgetTime(std::chrono::milliseconds(builderNowMs + 3 * 3600 * 1000)), "Asia/Tokyo");
    EXPECT_EQ(tokyo.back().day, "2026-03-11");

    const auto at = [](std::chrono::seconds offset, std::string id) {
        return WidgetScheduledItem::make(std::move(id), std::nullopt, std::nullopt, builderNow + offset,
                                         false);
    };
    // An item due exactly now still counts, a past one does not, and the earliest wins regardless
    // of list order. On equal times, the check below keeps the one listed first.
    EXPECT_EQ(
        widgetBuilder::nextScheduled({at(-1s, "past"), at(60s, "later"), at(0s, "now")}, builderNow)->id,
        "now");
    EXPECT_EQ(widgetBuilder::nextScheduled({at(60s, "first"), at(60s, "second")}, builderNow)->id, "first");
    EXPECT_FALSE(widgetBuilder::nextScheduled({at(-1s, "past")}, builderNow));
}

} // namespace
} // namespace zentrova::widgets
