/*
 * Checks how separate sessions are folded into chains and how machine ids are folded into
 * canonical ones. Most cases make members with the helper below, pass them to build() with machine
 * aliases and an online predicate, and read the index that comes back. Sessions join through a
 * shared native key, subject to their machines, or through an explicit continuation; one member is
 * then ranked as primary while the list itself follows creation time. The cases on
 * canonicalMachines() test the machine step by itself.
 */
#include "domain/ConversationIdentity.hpp"

#include <gtest/gtest.h>

using namespace zentrova::domain;
using Ids = std::vector<std::string>;
using Channel = ConversationMember::Channel;

namespace {

// updatedAt starts out equal to createdAt, so a case that ranks by recency has to set it after the
// call. A missing machine and an empty machine string are separate inputs, and both are used
// below.
ConversationMember member(std::string id, std::optional<std::string> machine, Ids keys = {},
                          std::int64_t createdAt = 0) {
    ConversationMember m;
    m.id = std::move(id);
    m.machineID = std::move(machine);
    m.nativeKeys = std::move(keys);
    m.createdAt = createdAt;
    m.updatedAt = createdAt;
    return m;
}

// The set is moved into the closure, so the predicate stays valid after the argument is gone. Ids
// outside the set count as offline.
ConversationIdentity::IsMachineOnline onlineSet(std::set<std::string> online) {
    return [online = std::move(online)](const std::string& id) { return online.contains(id); };
}

const auto allOnline = [](const std::string&) { return true; };

} // namespace

TEST(ConversationIdentityTest, SharedNativeKeyJoinsOnOneMachineOnly) {
    // Same machine: one chain; a child session with the same key stays out.
    auto child = member("child", "m1", {"k"}, 3);
    child.isChildSession = true;
    auto index = ConversationIdentity::build(
        {member("a", "m1", {"k"}, 1), member("b", "m1", {"k"}, 2), child}, {}, allOnline);
    EXPECT_EQ(index.chain("a").memberIDs(), (Ids{"a", "b"}));
    EXPECT_FALSE(index.chain("child").contains("a"));
    EXPECT_FALSE(index.isSuperseded("child"));

    // Two machines that are both online are two computers: nothing joins.
    index = ConversationIdentity::build({member("a", "m1", {"k"}), member("b", "m2", {"k"})}, {}, allOnline);
    // A session that joins nothing leaves no entry in the index, so empty tables mean that no
    // chain was formed.
    EXPECT_TRUE(index.memberIDs.empty());
    EXPECT_TRUE(index.supersededIDs.empty());

    // Sessions without a machine never join through a key.
    index = ConversationIdentity::build({member("a", std::nullopt, {"k"}), member("b", "", {"k"})}, {},
                                        allOnline);
    EXPECT_TRUE(index.memberIDs.empty());
}

TEST(ConversationIdentityTest, OfflineMachineJoinsTheOnlineSessionWhichBecomesPrimary) {
    // The offline session is active and has the later update, 900 against 100, so the other one
    // can become primary only because online state is ranked before both.
    auto offline = member("z-offline", "m-off", {"k"}, 1);
    offline.active = true;
    offline.updatedAt = 900;
    auto online = member("a-online", "m-on", {"k"}, 2);
    online.updatedAt = 100;
    auto index = ConversationIdentity::build({offline, online}, {}, onlineSet({"m-on"}));
    EXPECT_EQ(index.chain("z-offline").primaryID(), "a-online");
    EXPECT_EQ(index.chain("a-online").memberIDs(), (Ids{"z-offline", "a-online"}));
    EXPECT_EQ(index.continuation, (std::map<std::string, std::string>{{"z-offline", "a-online"}}));
    // The activity of a chain is the latest update among its members: 900 from the offline
    // session, not the primary's own 100.
    EXPECT_EQ(index.lastActivityOf("a-online"), 900);

    // The best online candidate is chosen by (active, channel, updated); a second online machine's
    // session is left alone.
    auto best = member("best", "m-on2", {"k"}, 3);
    // a-online is inactive with an update at 100, best is active with an update at 3. Activity is
    // compared before the update time, so best is the one that takes in the offline session.
    best.active = true;
    index = ConversationIdentity::build({offline, online, best}, {}, onlineSet({"m-on", "m-on2"}));
    EXPECT_EQ(index.chain("z-offline").memberIDs(), (Ids{"z-offline", "best"}));
    EXPECT_FALSE(index.chain("a-online").contains("best"));
}

TEST(ConversationIdentityTest, ContinuationsJoinOnlyKnownSessions) {
    auto b = member("b", "m1", {}, 2);
    b.continuesSessionID = "a";
    auto c = member("c", "m1", {}, 3);
    // No member has this id, so the link is dropped and c stays alone instead of forming a chain
    // with a session that is not in the input.
    c.continuesSessionID = "absent";
    auto index = ConversationIdentity::build({member("a", "m1", {}, 1), b, c}, {}, allOnline);
    EXPECT_EQ(index.chain("a").memberIDs(), (Ids{"a", "b"}));
    EXPECT_EQ(index.chain("c"), ConversationChain::standalone("c"));
}

TEST(ConversationIdentityTest, PrimaryRanksOnlineActiveChannelUpdatedThenSmallestID) {
    auto chainOf = [](ConversationMember x, ConversationMember y,
                      const ConversationIdentity::IsMachineOnline& online) {
        // The continuation link puts both members into one chain without any shared key, so the
        // ranking alone decides the result. x and y are copies, so the members defined below can
        // be reused from one check to the next.
        y.continuesSessionID = x.id;
        return ConversationIdentity::build({x, y}, {}, online).chain(x.id).primaryID();
    };
    auto live = member("live", "m1", {}, 1);
    live.active = true;
    live.channel = Channel::liveSession;
    // Both members are active and online, and bridge has the later update, 999 against 10. live
    // can therefore win only by its channel, which is compared before the update time.
    live.updatedAt = 10;
    auto bridge = member("bridge", "m1", {}, 2);
    bridge.active = true;
    bridge.channel = Channel::bridgeMirror;
    bridge.updatedAt = 999;
    EXPECT_EQ(chainOf(bridge, live, allOnline), "live");

    // An online machine outranks everything else.
    auto onOnline = member("on", "m-on", {}, 1);
    // m1 is not in the online set, so live loses to an inactive session although it is active and
    // has the better channel.
    EXPECT_EQ(chainOf(live, onOnline, onlineSet({"m-on"})), "on");

    // Full tie: the smaller id wins, whatever the input order.
    EXPECT_EQ(chainOf(member("y", "m1"), member("x", "m1"), allOnline), "x");
    EXPECT_EQ(chainOf(member("x", "m1"), member("y", "m1"), allOnline), "x");
}

TEST(ConversationIdentityTest, MemberListIsByCreationNotByPrimary) {
    auto older = member("b-old", "m1", {"k"}, 1);
    auto newer = member("a-new", "m1", {"k"}, 5);
    newer.active = true;
    auto tieLater = member("c", "m1", {"k"}, 5);
    auto index = ConversationIdentity::build({newer, tieLater, older}, {}, allOnline);
    EXPECT_EQ(index.chain("c").primaryID(), "a-new");
    // b-old was created at 1, while a-new and c tie at 5 with a-new listed first. The primary
    // therefore sits in the middle, which shows that its rank does not move it within the list.
    EXPECT_EQ(index.chain("c").memberIDs(), (Ids{"b-old", "a-new", "c"}));
    // Superseded are the members other than the primary, both the older b-old and the equally new
    // c.
    EXPECT_EQ(index.supersededIDs, (std::set<std::string>{"b-old", "c"}));
}

TEST(ConversationIdentityTest, SessionListedTwiceIsNoChainOfItsOwn) {
    // The two entries share a key and a machine but also their id. One distinct id does not make a
    // chain, so neither a member list nor a link from a to itself may appear.
    auto index =
        ConversationIdentity::build({member("a", "m1", {"k"}), member("a", "m1", {"k"})}, {}, allOnline);
    EXPECT_TRUE(index.memberIDs.empty());
    EXPECT_TRUE(index.continuation.empty());
}

// Machines with the same folded host name are merged only while at most one of them is online. The
// online one then becomes the canonical id; with none online it is the smallest id. A machine that
// joins no other maps to itself.
TEST(ConversationIdentityTest, CanonicalMachinesByHostName) {
    using Hosts = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* name;
        Hosts hosts;
        std::set<std::string> online;
        std::map<std::string, std::string> expected;
    };
    const std::vector<Case> cases{
        {"case and end spaces fold, none online: smallest id",
         Hosts{{"m2", " Work-PC\t"}, {"m1", "work-pc"}},
         {},
         {{"m1", "m1"}, {"m2", "m1"}}},
        {"one online wins even as the larger id",
         Hosts{{"m1", "work"}, {"m9", "WORK"}},
         {"m9"},
         {{"m1", "m9"}, {"m9", "m9"}}},
        {"two online are two computers",
         Hosts{{"m1", "work"}, {"m2", "work"}},
         {"m1", "m2"},
         {{"m1", "m1"}, {"m2", "m2"}}},
        {"generic names never join",
         Hosts{{"m1", "MacBook"}, {"m2", " macbook"}, {"m3", "LOCALHOST"}, {"m4", ""}},
         {},
         {{"m1", "m1"}, {"m2", "m2"}, {"m3", "m3"}, {"m4", "m4"}}},
        {"line breaks are not trimmed",
         Hosts{{"m1", "work\n"}, {"m2", "work"}},
         {},
         {{"m1", "m1"}, {"m2", "m2"}}},
        {"empty machine ids have no entry", Hosts{{"", "work"}, {"m1", std::nullopt}}, {}, {{"m1", "m1"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversationIdentity::canonicalMachines(c.hosts, {}, onlineSet(c.online)), c.expected)
            << c.name;
}

TEST(ConversationIdentityTest, AliasWalkStopsAfterEightSteps) {
    // The aliases run from a0 to a1 and on to a12, which is longer than the limit, so the walk
    // from a0 ends at a8 and does not reach the end of the line.
    ConversationIdentity::MachineAliases aliases;
    for (int i = 0; i < 12; ++i)
        aliases["a" + std::to_string(i)] = "a" + std::to_string(i + 1);
    aliases["x"] = "y";
    aliases["y"] = "x"; // a cycle ends after eight steps too
    std::map<std::string, std::optional<std::string>> hosts{{"a0", std::nullopt}, {"x", std::nullopt}};
    auto result = ConversationIdentity::canonicalMachines(hosts, aliases, allOnline);
    EXPECT_EQ(result.at("a0"), "a8");
    // Eight steps round a cycle of two are an even number, so the walk from x ends on x again.
    // With an odd limit it would end on y.
    EXPECT_EQ(result.at("x"), "x");
}

TEST(ConversationIdentityTest, HostMapTakesTheFirstPresentHostName) {
    // The first member of m2 has no host name and is passed over, and the last one brings a
    // different name too late. Work from s2 is used, which matches the peer's work once case is
    // folded; with no machine online, m2 then maps to the smaller m1.
    auto noHost = member("s1", "m2");
    auto named = member("s2", "m2");
    named.hostName = "Work";
    auto later = member("s3", "m2");
    later.hostName = "other";
    auto peer = member("s4", "m1");
    peer.hostName = "work";
    auto result = ConversationIdentity::canonicalMachines({noHost, named, later, peer}, {}, onlineSet({}));
    EXPECT_EQ(result.at("m2"), "m1");
}

TEST(ConversationIdentityTest, AliasedMachinesShareNativeKeys) {
    // m-old is an alias of m-new: the two sessions run on one machine and join.
    auto index = ConversationIdentity::build({member("a", "m-old", {"k"}, 1), member("b", "m-new", {"k"}, 2)},
                                             {{"m-old", "m-new"}}, allOnline);
    EXPECT_EQ(index.chain("a").memberIDs(), (Ids{"a", "b"}));
}

TEST(ConversationIdentityTest, FoldIsIndependentOfInputOrder) {
    // Three same-named machines, offline, and a key seen on all of them: every order of the input
    // yields the same chains and primaries.
    std::vector<ConversationMember> members;
    for (const char* machine : {"m3", "m1", "m2"}) {
        auto m = member(std::string("s-") + machine, machine, {"k"}, 1);
        m.hostName = "Studio";
        members.push_back(m);
    }
    // This session has no host name in common with the others and joins through the key alone. Its
    // machine is the only one online, which makes it the primary of all four.
    members.push_back(member("other", "m4", {"k"}, 1));
    auto reference = ConversationIdentity::build(members, {}, onlineSet({"m4"}));
    // next_permutation reaches every order only when it starts from the sorted one, and it needs
    // the same comparator as the sort. Four distinct ids give 24 orders, each folded anew and
    // compared with the reference from the unsorted list.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    do {
        EXPECT_EQ(ConversationIdentity::build(members, {}, onlineSet({"m4"})), reference);
    } while (std::next_permutation(members.begin(), members.end(),
                                   [](const auto& a, const auto& b) { return a.id < b.id; }));
    EXPECT_EQ(reference.chain("s-m1").primaryID(), "other");
    EXPECT_EQ(reference.chain("s-m1").memberIDs().size(), 4u);
}
