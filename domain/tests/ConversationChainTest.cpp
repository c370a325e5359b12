/*
 * Pins how a chain of linked sessions lists its members and how an index of such chains answers
 * lookups. The chain cases build values directly and read them back. The index case fills the
 * public tables by hand, so the lookups are tested apart from the code that derives those tables.
 * One three-member chain is asked for through superseded ids and through its primary, and ids
 * unknown to the tables get a fallback.
 */
#include "domain/ConversationChain.hpp"

#include "domain/ConversationIndex.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using Ids = std::vector<std::string>;

TEST(ConversationChainTest, InitialiserKeepsThePrimaryAMember) {
    EXPECT_EQ(ConversationChain("p", {"a", "b"}).memberIDs(), (Ids{"p", "a", "b"}));
    // A primary that is already among the members keeps its place, here the second; only a missing
    // one is put in front, as in the line above.
    EXPECT_EQ(ConversationChain("p", {"a", "p"}).memberIDs(), (Ids{"a", "p"}));
    ConversationChain empty("p", {});
    EXPECT_EQ(empty.memberIDs(), Ids{"p"});
    EXPECT_EQ(empty.newestID(), "p");
    EXPECT_EQ(empty.oldestID(), "p");
    EXPECT_TRUE(empty.isStandalone());
    EXPECT_EQ(ConversationChain::standalone("x"), ConversationChain("x", {"x"}));
}

TEST(ConversationChainTest, NavigatesMembersInChainOrder) {
    ConversationChain chain("b", {"a", "b", "c"});
    EXPECT_FALSE(chain.isStandalone());
    EXPECT_EQ(chain.oldestID(), "a");
    EXPECT_EQ(chain.newestID(), "c");
    EXPECT_EQ(chain.pagingOrder(), (Ids{"c", "b", "a"}));
    EXPECT_EQ(chain.previous("b"), "a");
    EXPECT_EQ(chain.next("b"), "c");
    // Both ends of the chain and an unknown id give the same nullopt, so the result alone does not
    // tell them apart.
    EXPECT_EQ(chain.previous("a"), std::nullopt);
    EXPECT_EQ(chain.next("c"), std::nullopt);
    EXPECT_EQ(chain.next("zz"), std::nullopt);
    EXPECT_TRUE(chain.contains("c"));
    EXPECT_FALSE(chain.contains("zz"));
}

TEST(ConversationChainTest, IndexLookupsFollowTheContinuation) {
    ConversationIndex index;
    index.supersededIDs = {"a", "c"};
    index.continuation = {{"a", "p"}, {"c", "p"}};
    // Only the primary has a member list. A lookup by a or c has to go through continuation to p
    // first, so the two tables must agree.
    index.memberIDs = {{"p", {"a", "p", "c"}}};
    index.lastActivity = {{"p", 500}};

    EXPECT_EQ(index.chain("a"), ConversationChain("p", {"a", "p", "c"}));
    EXPECT_EQ(index.chain("p"), ConversationChain("p", {"a", "p", "c"}));
    EXPECT_EQ(index.chain("unknown"), ConversationChain::standalone("unknown"));
    EXPECT_EQ(index.routeTarget("c"), "p");
    EXPECT_EQ(index.composerTarget("c"), "p");
    EXPECT_EQ(index.routeTarget("solo"), "solo");
    EXPECT_TRUE(index.isSuperseded("a"));
    EXPECT_FALSE(index.isSuperseded("p"));
    EXPECT_EQ(index.primary("a"), "p");
    // A primary has no continuation and gives nullopt here, whereas routeTarget() falls back to
    // the id it was given.
    EXPECT_EQ(index.primary("p"), std::nullopt);
    EXPECT_EQ(index.members("c"), (Ids{"a", "p", "c"}));
    EXPECT_EQ(index.members("p"), (Ids{"a", "p", "c"}));
    EXPECT_EQ(index.members("solo"), Ids{"solo"});
    EXPECT_EQ(index.lastActivityOf("a"), 500);
    EXPECT_EQ(index.lastActivityOf("p"), 500);
    // A session in no chain has no recorded activity, whatever its own.
    EXPECT_EQ(index.lastActivityOf("solo"), 0);
}
