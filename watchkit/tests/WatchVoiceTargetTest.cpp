/*
 * Covers the choice of where spoken words go and the lines that tell the user about it. The
 * resolver turns a stored preference and the session rows into a target, and the idle route
 * decides between a list of running sessions and the default target. The rest checks the target's
 * hint texts and the JSON forms of preference and target, which are stricter than those of the
 * snapshot's cards.
 */
#include "platform/Json.hpp"
#include "watchkit/WatchVoiceTargetResolver.hpp"
#include "watchkit/tests/WatchFixtures.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

using namespace fixtures;
using Resolver = WatchVoiceTargetResolver;

TEST(WatchVoiceTargetTest, PreferencesResolveToPinnedFirstSendableOrNewTask) {
    const std::vector rows{session("a", false), session("b", true), session("c", true)};
    // A pinned session wins even when it cannot be spoken to; the resolver does not move on to
    // "b", which could.
    const auto pinned = Resolver::resolve(WatchVoicePreference::pinned("a"), rows);
    EXPECT_EQ(pinned.target.sessionId, "a");
    EXPECT_FALSE(pinned.target.canSend);
    EXPECT_FALSE(pinned.pinnedGone);

    // A pin that matches no row falls back to the first row that can be sent to, here "b" as "a"
    // cannot, and the flag reports the loss. An empty list counts as a lost pin too.
    const auto gone = Resolver::resolve(WatchVoicePreference::pinned("zz"), rows);
    EXPECT_EQ(gone.target.sessionId, "b");
    EXPECT_TRUE(gone.pinnedGone);
    EXPECT_TRUE(Resolver::resolve(WatchVoicePreference::pinned("zz"), {}).pinnedGone);

    EXPECT_EQ(Resolver::resolve(WatchVoicePreference::recent(), {session("a", false)}).target,
              WatchVoiceTarget::newTask());
    // The resolver returns a new task without a project name, so a caller that wants the name
    // shown has to supply it.
    const auto project = Resolver::resolve(WatchVoicePreference::project("m", "p"), rows);
    EXPECT_EQ(project.target, WatchVoiceTarget::newTask());
    EXPECT_FALSE(project.target.projectName);

    auto ended = session("e", true);
    EXPECT_TRUE(WatchVoiceTarget::session(ended).isLive);
    EXPECT_FALSE(WatchVoiceTarget::session(ended).resumeHint());
    ended.isLive = false;
    EXPECT_EQ(WatchVoiceTarget::session(ended).resumeHint(), "发送后会继续这个会话");
}

TEST(WatchVoiceTargetTest, IdleRouteShowsTheFirstThreeRunningRows) {
    // Five running rows, of which just r3 can be sent to, followed by one idle row that must not
    // be counted.
    std::vector<WatchSessionItem> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(session("r" + std::to_string(i), i == 3, true));
    rows.push_back(session("idle", true));
    const auto route = Resolver::idleRoute(rows, 2, WatchVoiceTarget::newTask());
    ASSERT_EQ(route.kind, WatchIdleRoute::Kind::running);
    // Three rows are listed, yet the target is r3, the fourth: it is sought among all running
    // rows, not just the visible ones. The total is the larger of the given count and the rows
    // found, so 2 gives 5 and 9 gives 9.
    EXPECT_EQ(route.rows.size(), 3u);
    EXPECT_EQ(route.total, 5);
    EXPECT_EQ(route.target.sessionId, "r3");
    EXPECT_EQ(Resolver::idleRoute(rows, 9, WatchVoiceTarget::newTask()).total, 9);

    const auto fallback = WatchVoiceTarget::newTask(std::string("Docs"));
    // Without a running row the fallback target is used as it is, even though the given count says
    // 4.
    const auto quiet = Resolver::idleRoute({session("x", true)}, 4, fallback);
    EXPECT_EQ(quiet.kind, WatchIdleRoute::Kind::watchDefault);
    EXPECT_EQ(quiet.target, fallback);
}

TEST(WatchVoiceTargetTest, HintLines) {
    // With no title the line falls back to the agent name, and with neither to a general wording.
    auto row = session("s", true);
    row.title = "";
    auto target = WatchVoiceTarget::session(row);
    EXPECT_EQ(target.idleLine(), "对 Codex 说话");
    EXPECT_EQ(target.idleLine(std::string("Mini")), "对 Codex \u00B7 Mini 说话");
    target.agentName = "";
    EXPECT_EQ(target.idleLine(), "对会话说话");
    EXPECT_FALSE(target.offlineNote());
    target.computerOnline = false;
    EXPECT_EQ(target.offlineNote(), "Mac 离线，连上后自动发送");

    // A target that cannot be sent to replaces the invitation with a warning, and a specific note
    // takes precedence over the general one.
    target.canSend = false;
    EXPECT_EQ(target.idleLine(), "这个会话不能说话");
    EXPECT_EQ(target.homeWarning(), "这个会话不能说话");
    target.unavailableNote = "\xEE\x80\x80wc:terminalSession";
    EXPECT_EQ(target.idleLine(), *target.unavailableNote); // rendered only by rendered()
    EXPECT_EQ(target.rendered().unavailableNote, "这是电脑终端里的会话，请在电脑上处理");
    EXPECT_FALSE(WatchVoiceTarget::newTask().homeWarning());
    EXPECT_EQ(WatchVoiceTarget::newTask(std::string("Docs")).idleLine(), "说话将在 Docs 新建任务");
    EXPECT_EQ(WatchVoiceTarget::newTask(std::string("")).idleLine(), "说话将新建任务");
}

TEST(WatchVoiceTargetTest, PreferenceJsonNeedsExactlyOneCaseKey) {
    using platform::json::parse;
    // Unknown keys such as "other" are ignored, but two known cases together, none at all, or a
    // case without its required id throw.
    EXPECT_EQ(WatchVoicePreference::decode(parse(R"({"pinned":{"sessionID":"s1"},"other":1})")),
              WatchVoicePreference::pinned("s1"));
    EXPECT_EQ(WatchVoicePreference::decode(parse(R"({"project":{"machineID":"m","projectID":"p"}})"))
                  .pinnedProject(),
              (std::pair<std::string, std::string>{"m", "p"}));
    EXPECT_THROW(WatchVoicePreference::decode(parse(R"({"recent":{},"newTask":{}})")), platform::JsonError);
    EXPECT_THROW(WatchVoicePreference::decode(parse(R"({"pinned":{}})")), platform::JsonError);
    EXPECT_THROW(WatchVoicePreference::decode(parse(R"({})")), platform::JsonError);
    const auto preference = WatchVoicePreference::project("m", "p");
    EXPECT_EQ(WatchVoicePreference::decode(preference.encode()), preference);

    // An unknown target kind throws, unlike an unknown card kind, which has a fallback.
    EXPECT_THROW(WatchVoiceTarget::decode(parse(R"({"kind":"other","canSend":true,"isLive":true})")),
                 platform::JsonError);
    const auto target =
        WatchVoiceTarget::decode(parse(R"({"kind":"session","canSend":true,"isLive":false,"title":null})"));
    // The null title decodes as absent and is then left out, so the encoding is shorter than the
    // input.
    EXPECT_FALSE(target.title);
    EXPECT_EQ(platform::json::writeCompact(target.encode()),
              R"({"canSend":true,"isLive":false,"kind":"session"})");
}

} // namespace
} // namespace zentrova::watch
