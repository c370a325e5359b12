/*
 * Runs tables of paths through the steps that turn a session's folder into a project: cleaning the
 * text, replacing the computer's home with "~", cutting back to a repository root and taking its
 * last part as the name. The tests create none of these folders, so the expected results follow
 * from the text and the configured homes, roots and markers. Later tables build on the earlier
 * rules, for example when a root is found only after its home has collapsed.
 */
#include "kit/Projects/ProjectPathNormalizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zentrova::kit;
using zentrova::domain::ZVLanguage;

namespace {

using Name = std::optional<std::string>;

// Only "m1" has a home here and there is no entry with an empty key, so paths from other computers
// stay in full.
const ProjectPathNormalizer annOnM1{
    {{"m1", "/Users/ann"}}, {}, ProjectPathNormalizer::defaultWorktreeMarkers()};

} // namespace

TEST(ProjectPathNormalizerTest, CanonicalForms) {
    struct Case {
        std::string path, canonical;
    };
    // In the first row the outer spaces, the doubled slash and "." disappear, and "src" is
    // cancelled by "..". In "a/../.." the second ".." has nothing left to cancel and stays. It
    // cannot remove "~" either, while above "/" it is dropped.
    const Case cases[] = {
        {"  /Users/ann/code//app/./src/../  ", "/Users/ann/code/app"},
        // A drive prefix turns every backslash into a slash; elsewhere a backslash is a character.
        {"C:\\Users\\ann\\proj", "C:/Users/ann/proj"},
        {"dir\\sub", "dir\\sub"},
        {"~/a/../b", "~/b"},
        {"a/../..", ".."},
        {"~/..", "~/.."},
        {"/..", "/"},
        {"/", "/"},
        {"", ""},
        {" \t\n", ""},
        // A home or a drive part starts the path again.
        {"/x/~/y", "/~/y"},
        {"/work/D:/a/..", "/D:"},
        // Decomposed and composed forms of one folder name come out alike.
        {"/srv/cafe\u0301/", "/srv/caf\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectPathNormalizer::canonicalAbsolute(c.path), c.canonical) << c.path;
}

TEST(ProjectPathNormalizerTest, HomeOfTheComputerCollapses) {
    // The entry with the empty key is the fallback home. "m3" has an entry without a value, which
    // must count as none, and the trailing slash of "/home/bob/" must not prevent a match.
    const ProjectPathNormalizer withFallback{{{"m1", "/Users/ann"}, {"m3", ""}, {"", "/home/bob/"}}, {}, {}};
    struct Case {
        const ProjectPathNormalizer* normalizer;
        std::string path;
        std::optional<std::string> machine;
        std::string normalized;
    };
    // A home of "/" would cover every absolute path, so it must not collapse anything.
    const ProjectPathNormalizer rootHome{{{"", "/"}}, {}, {}};
    // A home matches whole parts only: "/Users/anna/x" begins with the letters of "/Users/ann" but
    // is another folder. A computer with its own home does not also try the fallback, so
    // "/home/bob/w" stays in full for "m1".
    const Case cases[] = {
        {&annOnM1, "/Users/ann/code/app", "m1", "~/code/app"},
        {&annOnM1, "/Users/ann", "m1", "~"},
        {&annOnM1, "/Users/ann/", "m1", "~"},
        {&annOnM1, "/Users/anna/x", "m1", "/Users/anna/x"},
        // Without an entry of its own and without a fallback nothing collapses.
        {&annOnM1, "/Users/ann/code", "m2", "/Users/ann/code"},
        {&annOnM1, "/Users/ann/code", std::nullopt, "/Users/ann/code"},
        // Another computer, none, or one with an empty entry takes the fallback.
        {&withFallback, "/home/bob/w", "m2", "~/w"},
        {&withFallback, "/home/bob/w", std::nullopt, "~/w"},
        {&withFallback, "/home/bob/w", "m3", "~/w"},
        {&withFallback, "/Users/ann/w", "m1", "~/w"},
        {&withFallback, "/home/bob/w", "m1", "/home/bob/w"},
        {&rootHome, "/etc/x", std::nullopt, "/etc/x"},
        {&annOnM1, "   ", "m1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.normalizer->normalize(c.path, c.machine), c.normalized) << c.path;
}

TEST(ProjectPathNormalizerTest, WorktreesAndKnownRoots) {
    // One known root lies inside another to show that the longest match wins:
    // "/srv/mono/apps/web/src" belongs to "web", but "/srv/mono/tools" to "mono". The roots are
    // normalized too, since one is written with a trailing slash.
    const ProjectPathNormalizer mono{{{"", "/Users/ann"}},
                                     {"/srv/mono", "/srv/mono/apps/web", "~/code/lib/", "/opt/caf\u00e9"},
                                     {"/.claude/worktrees/", "/wt/"}};
    struct Case {
        const ProjectPathNormalizer* normalizer;
        std::string path;
        std::string root;
        Name name;
    };
    // A marker cuts the path just before itself: "/srv/mono/wt/feature" becomes "/srv/mono". A
    // bare home gives an empty root and no name, which keeps it from becoming a project.
    const Case cases[] = {
        {&annOnM1, "/Users/ann/code/app/.claude/worktrees/fix-1/src", "~/code/app", "app"},
        // A path that begins with the marker is not cut.
        {&annOnM1, "/.claude/worktrees/x", "/.claude/worktrees/x", "x"},
        {&annOnM1, "/Users/ann", "", std::nullopt},
        {&annOnM1, "~", "", std::nullopt},
        {&annOnM1, "", "", std::nullopt},
        {&mono, "/srv/mono/apps/web/src", "/srv/mono/apps/web", "web"},
        {&mono, "/srv/mono/tools", "/srv/mono", "mono"},
        {&mono, "/srv/monolith", "/srv/monolith", "monolith"},
        {&mono, "/Users/ann/code/lib/sub", "~/code/lib", "lib"},
        // A root with a name beyond ASCII is never filtered out.
        {&mono, "/opt/cafe\u0301/x", "/opt/caf\u00e9", "caf\u00e9"},
        // Worktree markers win over known roots; the second marker is tried when the first is absent.
        {&mono, "/srv/mono/apps/web/.claude/worktrees/a", "/srv/mono/apps/web", "web"},
        {&mono, "/srv/mono/wt/feature", "/srv/mono", "mono"},
    };
    // The "mono" normalizer has no entry for "m1", so its rows use the fallback home.
    for (const auto& c : cases) {
        EXPECT_EQ(c.normalizer->repositoryRoot(c.path, "m1"), c.root) << c.path;
        EXPECT_EQ(c.normalizer->repositoryName(c.path, "m1"), c.name) << c.path;
    }
}

TEST(ProjectPathNormalizerTest, LastComponents) {
    struct Case {
        std::string path;
        Name last, raw;
    };
    // The two functions differ on purpose. The first takes the text after the last "/" unchanged,
    // so "C:\w\proj" stays whole and " b" keeps its space and tab. The second trims, splits that
    // drive path at its backslashes, and gives nothing for ".", ".." or the name beyond ASCII.
    const Case cases[] = {
        {"/a/b/", "b", "b"},
        {"/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"~", std::nullopt, std::nullopt},
        {"C:/", std::nullopt, std::nullopt},
        {"/a/..", "..", std::nullopt},
        {"/a/.", ".", std::nullopt},
        {"C:\\w\\proj", "C:\\w\\proj", "proj"},
        {"/a/ b\t", " b\t", "b"},
        {"/a/caf\u00e9", "caf\u00e9", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectPathNormalizer::lastComponent(c.path), c.last) << c.path;
        EXPECT_EQ(ProjectPathNormalizer::rawLastComponent(c.path), c.raw) << c.path;
    }
}

TEST(ProjectPathNormalizerTest, Containment) {
    struct Case {
        std::string path, root;
        bool inside;
    };
    // A root contains itself, and otherwise the match must end at a slash: "/a/b" is in "/a" but
    // "/ab" is not. "/" already ends in one and takes absolute paths, but not the relative "x".
    const Case cases[] = {
        {"/a/b", "/a", true}, {"/a", "/a", true}, {"/ab", "/a", false},
        {"/x", "/", true},    {"x", "/", false},  {"~", "~", true},
        {"~/a", "~", true},   {"~a", "~", false}, {"/a", "/a/b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectPathNormalizer::contains(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(ProjectPathNormalizerTest, UnfiledGroupTexts) {
    // The key is the same in every language, so group ids built from it do not change when the
    // shown name does.
    EXPECT_EQ(ProjectPathNormalizer::unfiledKey, "unfiled");
    EXPECT_EQ(ProjectPathNormalizer::unfiledName(ZVLanguage::zhHans), "未归类项目");
    EXPECT_EQ(ProjectPathNormalizer::unfiledName(ZVLanguage::en), "Unfiled");
}
