/*
 * Feeds session paths and explicit merges into alias stores, then checks the stored maps and what
 * lookups make of them. Observing remembers a root for each session; when a later root differs,
 * the old path points to the new one, and the old folder name to the new name unless they differ
 * only in case. Lookups follow these aliases until none applies or a cycle closes.
 */
#include "kit/Projects/ProjectAliasStore.hpp"

#include "kit/Projects/ProjectPathNormalizer.hpp"
#include "kit/Sync/SessionSummary.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using Aliases = std::map<std::string, std::string>;
using Rename = ProjectAliasStore::Rename;

namespace {

const ProjectPathNormalizer plain{{}, {}, ProjectPathNormalizer::defaultWorktreeMarkers()};

// The maps stand in the order names, paths, roots by session; the brace lists further down depend
// on it.
ProjectAliasStore emptyStore() {
    return {{}, {}, {}};
}

} // namespace

TEST(ProjectAliasStoreTest, ObservingAMoveLearnsPathAndName) {
    auto store = emptyStore();
    EXPECT_TRUE(
        store.observe(std::vector<ProjectSessionPaths>{{"s1", "~/old/app", std::nullopt}}, plain).empty());
    // A remembered root alone does not count as content: isEmpty stays true although rootBySession
    // has an entry.
    EXPECT_TRUE(store.isEmpty());
    EXPECT_EQ(store.rootBySession, (Aliases{{"s1", "~/old/app"}}));

    // The same root again, a session without a path and a home-only path change nothing.
    const auto renames = store.observe(std::vector<ProjectSessionPaths>{{"s1", "~/old/app/", std::nullopt},
                                                                        {"s2", std::nullopt, std::nullopt},
                                                                        {"s1", "~", std::nullopt},
                                                                        {"s1", "~/new/app2", std::nullopt}},
                                       plain);
    // Four inputs give one rename. "~/old/app/" normalizes to the stored root, and "~" has no
    // root, so neither replaces "~/old/app" before the real move arrives.
    EXPECT_EQ(renames, (std::vector<Rename>{{"s1", "~/old/app", "~/new/app2", "app", "app2"}}));
    EXPECT_EQ(store.rootBySession, (Aliases{{"s1", "~/new/app2"}}));
    EXPECT_FALSE(store.isEmpty());
    EXPECT_EQ(store.resolvePath("~/old/app"), "~/new/app2");
    EXPECT_EQ(store.resolveName("APP"), "app2");
    EXPECT_EQ(store.resolveName("other"), "other");

    // A move that only changes the case of the last part learns the path but no name.
    auto cased = emptyStore();
    SessionSummary summary;
    summary.id = "s9";
    summary.path = "~/x/App";
    cased.observe(std::vector<SessionSummary>{summary}, plain);
    summary.path = "~/y/app";
    EXPECT_EQ(cased.observe(std::vector<SessionSummary>{summary}, plain),
              (std::vector<Rename>{{"s9", "~/x/App", "~/y/app", "App", "app"}}));
    EXPECT_EQ(cased.pathAliases, (Aliases{{"~/x/App", "~/y/app"}}));
    EXPECT_TRUE(cased.nameAliases.empty());
}

TEST(ProjectAliasStoreTest, MergesKeepChainsOneStep) {
    auto store = emptyStore();
    store.mergePath("/a", "/b", plain, std::nullopt);
    store.mergePath("/b", "/c", plain, std::nullopt);
    // The second merge also redirects what already pointed to "/b": "/a" changes from "/b" to
    // "/c", so one step reaches the end.
    EXPECT_EQ(store.pathAliases, (Aliases{{"/a", "/c"}, {"/b", "/c"}}));
    EXPECT_EQ(store.nameAliases, (Aliases{{"a", "c"}, {"b", "c"}}));

    auto back = emptyStore();
    back.mergePath("/a", "/b", plain, std::nullopt);
    back.mergePath("/b", "/a", plain, std::nullopt);
    // Merging back turns "/a" to "/b" into "/a" to "/a". The self-alias stays in the map, and a
    // lookup has to end there.
    EXPECT_EQ(back.pathAliases, (Aliases{{"/a", "/a"}, {"/b", "/a"}}));
    EXPECT_EQ(back.resolvePath("/a"), "/a");
    EXPECT_EQ(back.resolvePath("/b"), "/a");

    // Names merge case-insensitively and keep the form they were given in.
    auto names = emptyStore();
    names.mergeName("Web", "Site");
    names.mergeName("SITE", "Portal");
    names.mergeName("x", "X");
    names.mergeName("", "y");
    names.mergeName("z", "");
    // Keys are lowercased and targets keep their spelling. "SITE" matches the earlier target
    // "Site", so "web" moves on to "Portal". A pair that differs only in case, or has an empty
    // side, adds nothing.
    EXPECT_EQ(names.nameAliases, (Aliases{{"site", "Portal"}, {"web", "Portal"}}));
    EXPECT_EQ(names.resolveName("wEB"), "Portal");

    // Merging paths with a home, an empty side, or the same folder.
    const ProjectPathNormalizer home{{{"", "/Users/ann"}}, {}, {}};
    auto homes = emptyStore();
    homes.mergePath("/Users/ann/p", " ~/q/ ", home, "m1");
    homes.mergePath("", "/q", home, std::nullopt);
    homes.mergePath("/r/./", "/r", home, std::nullopt);
    // Only the first merge leaves an alias: computer "m1" takes the fallback home, giving "~/p",
    // and " ~/q/ " is trimmed to "~/q". "/r/./" and "/r" are the same folder after normalizing.
    EXPECT_EQ(homes.pathAliases, (Aliases{{"~/p", "~/q"}}));
    EXPECT_EQ(homes.nameAliases, (Aliases{{"p", "q"}}));
}

TEST(ProjectAliasStoreTest, ResolvingStopsAtCycles) {
    struct Case {
        Aliases paths;
        std::string from, resolved;
    };
    // A lookup ends at the first path it meets twice. From "/a" through "/b" and "/c" back to "/b"
    // the answer is "/b", not the start.
    const Case cases[] = {
        {{{"/a", "/b"}, {"/b", "/a"}}, "/a", "/a"},
        {{{"/a", "/b"}, {"/b", "/c"}, {"/c", "/b"}}, "/a", "/b"},
        {{{"/a", "/b"}, {"/b", "/c"}}, "/a", "/c"},
        {{{"/a", "/a"}}, "/a", "/a"},
        {{}, "/z", "/z"},
    };
    for (const auto& c : cases) {
        const ProjectAliasStore store{{}, c.paths, {}};
        EXPECT_EQ(store.resolvePath(c.from), c.resolved) << c.from;
    }

    // Cycles are found without regard to case. "b" leads to "A" and then to "B", which closes the
    // cycle and returns the stored spelling; "c" only names itself and comes back as it was asked.
    const ProjectAliasStore names{{{"a", "B"}, {"b", "A"}, {"c", "C"}}, {}, {}};
    EXPECT_EQ(names.resolveName("A"), "A");
    EXPECT_EQ(names.resolveName("b"), "B");
    EXPECT_EQ(names.resolveName("c"), "c");
}
