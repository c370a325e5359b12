/*
 * Groups in-memory session summaries by folder name or by full path and checks ids, names, members
 * and order. A session's path is reduced to its repository root, sent through the path and name
 * aliases, and turned into a key with the prefix "project:name:" or "project:path:". Sessions
 * without a usable path share one unfiled group. Results are compared as lists of ids, so a wrong
 * order fails as well as a wrong member.
 */
#include "kit/Projects/ProjectGrouper.hpp"

#include "kit/Sync/SessionSummary.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using KeyMode = ProjectGrouper::KeyMode;
using Identity = ProjectGrouper::Identity;

namespace {

// With no homes and no known roots, absolute paths stay absolute and the computer of a session has
// no influence on its key.
const ProjectPathNormalizer grouperPlain{{}, {}, ProjectPathNormalizer::defaultWorktreeMarkers()};

// The computer is optional because a missing one and an empty one are both cases the grouping has
// to handle.
SessionSummary session(std::string id, std::optional<std::string> path, std::int64_t updatedAt,
                       std::optional<std::string> machine = std::nullopt) {
    SessionSummary summary;
    summary.id = std::move(id);
    summary.path = std::move(path);
    summary.updatedAt = updatedAt;
    summary.machineId = std::move(machine);
    return summary;
}

ProjectGrouper grouper(KeyMode mode, ProjectAliasStore aliases = {{}, {}, {}}) {
    return {grouperPlain, std::move(aliases), mode};
}

// Keeps the order of the input, since the tests check sorting through these lists. The overload
// below does the same for the members of a group.
std::vector<std::string> projectIds(const std::vector<ProjectGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& group : groups)
        out.push_back(group.id);
    return out;
}

std::vector<std::string> projectIds(const std::vector<SessionSummary>& sessions) {
    std::vector<std::string> out;
    for (const auto& summary : sessions)
        out.push_back(summary.id);
    return out;
}

} // namespace

TEST(ProjectGrouperTest, KeyModesFromTheirWireNames) {
    EXPECT_EQ(ProjectGrouper::keyModeWire.parse("repositoryName"), KeyMode::repositoryName);
    EXPECT_EQ(ProjectGrouper::keyModeWire.parse("canonicalPath"), KeyMode::canonicalPath);
    // The names are matched exactly, so a capital first letter gives no mode and not a default
    // one.
    EXPECT_EQ(ProjectGrouper::keyModeWire.parse("CanonicalPath"), std::nullopt);
}

TEST(ProjectGrouperTest, IdentitiesOfPaths) {
    // The name alias is keyed in lower case, as lookups expect, while its target "New" keeps the
    // spelling to be shown.
    const ProjectAliasStore moved{{{"old", "New"}}, {{"/w/old", "/w/new"}}, {}};
    const std::string unfiledName = ProjectPathNormalizer::unfiledName();
    const Identity unfiled{"project:unfiled", unfiledName, std::nullopt};
    struct Case {
        KeyMode mode;
        std::optional<std::string> path;
        Identity identity;
    };
    // The name key is lowercased but the shown name is not: "/x/App" gives "project:name:app" and
    // "App". A path key keeps its case. "/v/old" has no path alias, so its root stays while its
    // name becomes "New". A bare home, root or drive has no folder name and is unfiled.
    const Case cases[] = {
        {KeyMode::repositoryName, "/x/App", {"project:name:app", "App", "/x/App"}},
        {KeyMode::canonicalPath, "/x/App", {"project:path:/x/App", "App", "/x/App"}},
        {KeyMode::repositoryName, "/w/app/.claude/worktrees/t1", {"project:name:app", "app", "/w/app"}},
        // The path alias applies first, then the name alias of the new folder's name.
        {KeyMode::canonicalPath, "/w/old/src/..", {"project:path:/w/new", "new", "/w/new"}},
        {KeyMode::repositoryName, "/v/old", {"project:name:new", "New", "/v/old"}},
        {KeyMode::repositoryName, std::nullopt, unfiled},
        {KeyMode::canonicalPath, " \n ", unfiled},
        {KeyMode::canonicalPath, "~", unfiled},
        {KeyMode::repositoryName, "/", unfiled},
        {KeyMode::repositoryName, "C:\\", unfiled},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grouper(c.mode, moved).identity(c.path, std::nullopt), c.identity)
            << c.path.value_or("<none>");
}

TEST(ProjectGrouperTest, GroupsByNameOrByPath) {
    // Three spellings of one name lie in three folders, "/x/App" occurs twice, and the last two
    // sessions have an empty computer and none.
    const std::vector<SessionSummary> sessions{
        session("a1", "/x/App", 10, "m1"), session("b1", "/y/app", 30, "m2"),
        session("a2", "/z/APP", 30, "m1"), session("n1", std::nullopt, 5, ""),
        session("a3", "/x/App", 20),
    };

    const auto byName = grouper(KeyMode::repositoryName).groups(sessions, false);
    ASSERT_EQ(projectIds(byName), (std::vector<std::string>{"project:name:app", "project:unfiled"}));
    const auto& app = byName[0];
    // The first summary of a key names the group; members latest first, equal times in input order.
    EXPECT_EQ(app.name, "App");
    // "b1" and "a2" are both at 30 and keep their input order; "a3" at 20 and "a1" at 10 follow.
    EXPECT_EQ(projectIds(app.sessions), (std::vector<std::string>{"b1", "a2", "a3", "a1"}));
    EXPECT_EQ(app.count(), 4u);
    // "a3" has no computer and adds nothing to the set.
    EXPECT_EQ(app.machineIDs, (std::set<std::string>{"m1", "m2"}));
    // "/x/App" belongs to two members but is listed once.
    EXPECT_EQ(app.rootPaths, (std::vector<std::string>{"/x/App", "/y/app", "/z/APP"}));
    // The empty computer id of "n1" is dropped, not stored as an empty string.
    EXPECT_TRUE(byName[1].machineIDs.empty());
    EXPECT_TRUE(byName[1].rootPaths.empty());
    EXPECT_EQ(byName[1].name, ProjectPathNormalizer::unfiledName());

    // The first three sessions leave one for each path, so the same input that made one group by
    // name now makes three.
    const std::vector<SessionSummary> filed(sessions.begin(), sessions.begin() + 3);
    const auto byPath = grouper(KeyMode::canonicalPath).groups(filed, false);
    // Names APP, App, app in code-point order.
    EXPECT_EQ(projectIds(byPath), (std::vector<std::string>{"project:path:/z/APP", "project:path:/x/App",
                                                            "project:path:/y/app"}));
}

TEST(ProjectGrouperTest, GroupOrders) {
    // The times and names hold two kinds of tie: "zeta" and "beta" are both at 50, and two folders
    // in different places are called "alpha".
    const std::vector<SessionSummary> sessions{
        session("z", "/p/zeta", 50), session("a", "/p/alpha", 10), session("a-late", "/q/alpha", 40),
        session("b", "/p/beta", 50), session("m", "/p/Mu", 5),
    };
    struct Case {
        bool sortByRecency;
        std::vector<std::string> order;
    };
    // By recency the times run 50, 50, 40, 10, 5, and "beta" precedes "zeta" by name. By name the
    // two "alpha" groups tie, and "/p/alpha" sorts before "/q/alpha" although its session is
    // older.
    const Case cases[] = {
        // Latest first; equal times by name; equal names by key.
        {true,
         {"project:path:/p/beta", "project:path:/p/zeta", "project:path:/q/alpha", "project:path:/p/alpha",
          "project:path:/p/Mu"}},
        // By name in code-point order ("Mu" before "alpha"), equal names by key.
        {false,
         {"project:path:/p/Mu", "project:path:/p/alpha", "project:path:/q/alpha", "project:path:/p/beta",
          "project:path:/p/zeta"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectIds(grouper(KeyMode::canonicalPath).groups(sessions, c.sortByRecency)), c.order)
            << c.sortByRecency;
    // No sessions give no groups, not even an empty unfiled one.
    EXPECT_TRUE(grouper(KeyMode::canonicalPath).groups({}, true).empty());
}
