/*
 * Checks which project paths an exclusion list covers and how paths are normalised for that
 * comparison. Both sides are reduced to one canonical form, so differences in case, links or dot
 * segments do not matter.
 */
#include "app/Sessions/TerminalMirrorSettings.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::app {
namespace {

TEST(TerminalMirrorSettingsTest, ExclusionComparesFoldersCaseInsensitivelyAndByWholeComponents) {
    struct Case {
        std::vector<std::string> excluded;
        std::string path;
        bool expected;
    };
    // A match has to end at a folder boundary: /Users/Me/Proj covers its sub folder but not
    // /Users/Me/Project. An empty entry or the bare root excludes nothing.
    const std::vector<Case> cases = {
        {{"/Users/Me/Proj"}, "/users/me/proj", true},
        {{"/Users/Me/Proj"}, "/Users/me/Proj/sub", true},
        {{"/Users/Me/Proj"}, "/Users/Me/Project", false},
        {{"/Users/Me/Proj/"}, "/Users/Me/Proj", true},
        {{"/Users/Me/./Proj/../Proj"}, "/Users/Me/Proj/a", true},
        {{"/"}, "/Users/Me/Proj", false},
        {{""}, "/Users/Me/Proj", false},
        {{"/other", "/Users/Me"}, "/Users/Me/Proj", true},
        {{}, "/Users/Me/Proj", false},
    };
    for (const auto& c : cases) {
        TerminalMirrorSettings settings{true, c.excluded};
        EXPECT_EQ(settings.isExcluded(c.path), c.expected) << c.path;
    }
}

TEST(TerminalMirrorSettingsTest, CanonicalResolvesLinksAndKeepsAMissingTail) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "Real/Inner");
    std::filesystem::create_symlink(dir / "Real", dir / "Link");
    const auto real = TerminalMirrorSettings::canonical((dir / "Real/Inner").string());
    EXPECT_EQ(TerminalMirrorSettings::canonical((dir / "Link/Inner").string()), real);
    // Link exists and is resolved to Real, while the rest does not exist and is appended as text,
    // in lower case like the whole result.
    EXPECT_EQ(TerminalMirrorSettings::canonical((dir / "Link/Missing/Tail").string()),
              TerminalMirrorSettings::canonical((dir / "Real").string()) + "/missing/tail");

    TerminalMirrorSettings settings{true, {(dir / "Link").string()}};
    EXPECT_TRUE(settings.isExcluded((dir / "Real/Inner").string()));
}

} // namespace
} // namespace zentrova::app
