/*
 * Checks the rules by which a chain of sessions acts as one conversation on screen: unread marks,
 * the preview row, search, the routing of approvals and the way to an anchor. The policy functions
 * are static and get the chain, the rows or a liveness predicate as arguments, so each case sets
 * up all the state it needs. The rows come from the shared fixtures.
 */
#include "domain/ConversationSurfacePolicy.hpp"

#include "RowFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using namespace zentrova::domain::fixtures;
using Policy = ConversationSurfacePolicy;
using Kind = TimelineRowRef::Kind;
using Role = TimelineRowRef::Role;

namespace {

// Ids outside the set count as not live. The closure owns the set, so the predicate may be built
// from a temporary.
Policy::IsLive liveSet(std::set<std::string> live) {
    return [live = std::move(live)](const std::string& id) { return live.contains(id); };
}

} // namespace

TEST(ConversationSurfacePolicyTest, UnreadMarksCoverTheWholeChain) {
    ConversationChain chain("p", {"old", "p"});
    EXPECT_TRUE(Policy::isUnread(chain, {"old"}));
    EXPECT_FALSE(Policy::isUnread(chain, {"elsewhere"}));
    EXPECT_EQ(Policy::idsToClearOnOpen(chain), (std::set<std::string>{"old", "p"}));

    // The policy asks for a session's chain through this callback: old and p give the shared
    // chain, while other ids give a chain of their own.
    auto chainOf = [&](const std::string& id) {
        return chain.contains(id) ? chain : ConversationChain::standalone(id);
    };
    // old finishes while p is open, and both are in one chain, so no mark is raised. With nothing
    // open, the same finish does raise one.
    EXPECT_FALSE(Policy::finishRaisesUnread("old", "p", chainOf));
    EXPECT_TRUE(Policy::finishRaisesUnread("other", "p", chainOf));
    EXPECT_TRUE(Policy::finishRaisesUnread("old", std::nullopt, chainOf));
}

TEST(ConversationSurfacePolicyTest, PreviewIsTheLastVisibleTextOfTheNewestMember) {
    std::vector<TimelineRowRef> noText{row("t", 0, 1, Kind::toolStart), row("e", 0, 2, Kind::turnEnd),
                                       row("o", 0, 3, Kind::other)};
    EXPECT_EQ(Policy::previewRowID(noText, std::nullopt), std::nullopt);

    // m0-late has the highest third value, 99, but its second value is 0 where the others have 1.
    // The second value is compared first, so the preview is picked among the m1 rows.
    std::vector<TimelineRowRef> rows{text("m0-late", 0, 99, "a"), text("m1-a", 1, 1, "b"),
                                     text("m1-b", 1, 2, "c"), text("m1-user", 1, 3, "d", Role::user)};
    EXPECT_EQ(Policy::previewRowID(rows, std::nullopt), "m1-user");
    // The role filter passes over m1-user, the last row of all, and falls back to m1-b before it.
    EXPECT_EQ(Policy::previewRowID(rows, Role::agent), "m1-b");

    // A hidden relay echo is never the preview.
    auto local = with(text("local", 1, 5, "same"), std::nullopt, "e1");
    // The echo has the same e1 as local and comes later, 6 against 5, so it would win as the last
    // text if it were not hidden.
    auto echo = with(text("echo", 1, 6, "same"), std::nullopt, "e1", true);
    rows.push_back(local);
    rows.push_back(echo);
    EXPECT_EQ(Policy::previewRowID(rows, std::nullopt), "local");
    EXPECT_EQ(Policy::idsToUnindex(rows), std::set<std::string>{"echo"});
    EXPECT_FALSE(Policy::searchableIDs(rows).contains("echo"));
    EXPECT_TRUE(Policy::searchableIDs(rows).contains("local"));
}

TEST(ConversationSurfacePolicyTest, ApprovalsGoToLiveMembers) {
    ConversationChain chain("p", {"a", "p", "c"});
    // The primary comes first and the others follow from newest to oldest, so a, p, c becomes p,
    // c, a. A primary that is not live is left out, and the order of the rest stays as it was.
    EXPECT_EQ(Policy::approvalMembers(chain, liveSet({"a", "p", "c"})),
              (std::vector<std::string>{"p", "c", "a"}));
    EXPECT_EQ(Policy::approvalMembers(chain, liveSet({"a", "c"})), (std::vector<std::string>{"c", "a"}));

    // Membership is tested before liveness: x is live but outside the chain, so it is foreign. A
    // member that is not live is expired instead.
    EXPECT_EQ(Policy::route("x", chain, liveSet({"x"})), Policy::ApprovalRoute::foreign());
    EXPECT_EQ(Policy::route("a", chain, liveSet({})), Policy::ApprovalRoute::expired());
    EXPECT_EQ(Policy::route("a", chain, liveSet({"a"})), Policy::ApprovalRoute::member("a"));
}

TEST(ConversationSurfacePolicyTest, AnchorPlans) {
    ConversationChain chain("p", {"a", "p"});
    // An id outside the chain gives newest even with x in the set and the flag true, a pair that
    // gives scroll for a member. For the member a, the set and the flag decide: in the set with
    // false gives pageMember, and not in the set gives openMember.
    EXPECT_EQ(Policy::anchorPlan(chain, "x", {"x"}, true), Policy::AnchorPlan::newest());
    EXPECT_EQ(Policy::anchorPlan(chain, "a", {"a"}, true), Policy::AnchorPlan::scroll());
    EXPECT_EQ(Policy::anchorPlan(chain, "a", {"a"}, false), Policy::AnchorPlan::pageMember("a"));
    EXPECT_EQ(Policy::anchorPlan(chain, "a", {"p"}, true), Policy::AnchorPlan::openMember("a"));
}
