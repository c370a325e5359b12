// Where the application's resources are found: installed, in a build tree, beside a test binary,
// and a named resource inside them.

#include "app/System/ResourceBundleLocator.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using zentrova::app::ResourceBundleLocator;
namespace fs = std::filesystem;

// Checks how a resource folder is chosen and how a named file is then found in it. The first two
// tests build their folders in a temporary directory and pass them in explicitly, so the outcome
// follows from the arguments and what was created there. The last passes no folder at all and so
// depends on the real build tree holding its resources.
TEST(ResourceBundleLocatorTest, TheFirstExistingFolderAmongTheCandidatesIsTheBundle) {
    zentrova::testing::TempDir root("locator");
    const fs::path installed = root / "prefix/share/zentrova";
    const fs::path exeFolder = root / "prefix/bin";
    const fs::path buildTree = root / "build";
    const fs::path testTree = root / "tests";

    struct Case {
        const char* what;
        std::vector<std::string> folders; // made as directories, relative to root
        std::vector<std::string> files;   // made as plain files
        bool withInstalled;
        std::optional<fs::path> expected;
    };
    // The first three rows create the expected folder together with later candidates, so they
    // prove the order as well as the lookup.
    const std::vector<Case> cases{
        {"installed wins over everything",
         {"prefix/share/zentrova", "prefix/bin/resources", "build/resources"},
         {},
         true,
         installed},
        {"beside the executable",
         {"prefix/bin/resources", "build/resources"},
         {},
         false,
         exeFolder / "resources"},
        {"the build tree", {"build/resources", "tests/resources"}, {}, false, buildTree / "resources"},
        {"the test binary's tree after the others", {"tests/resources"}, {}, false, testTree / "resources"},
        {"a plain file in the bundle's place is skipped",
         {"tests/resources"},
         {"build/resources"},
         false,
         testTree / "resources"},
        {"nothing anywhere", {}, {"prefix/bin/resources"}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders left by an earlier row could win: prefix/bin/resources from the second row would
        // beat build/resources, which the third expects.
        fs::remove_all(root.path());
        fs::create_directories(root.path());
        for (const auto& folder : c.folders)
            fs::create_directories(root / folder);
        for (const auto& file : c.files)
            root.write(file, "x");
        const auto mainResource = c.withInstalled ? std::optional<fs::path>(installed) : std::nullopt;
        EXPECT_EQ(ResourceBundleLocator::bundle(mainResource, exeFolder, {buildTree, testTree}), c.expected);
    }
    // By now only the last row's plain file at prefix/bin/resources exists, yet four paths are
    // expected: the list does not depend on what is on disk. The installed path is taken as it is,
    // while the others get "resources" appended.
    EXPECT_EQ(ResourceBundleLocator::candidateURLs(installed, exeFolder, {buildTree, testTree}),
              (std::vector<fs::path>{installed, exeFolder / "resources", buildTree / "resources",
                                     testTree / "resources"}));
    EXPECT_EQ(ResourceBundleLocator::candidateURLs(std::nullopt, exeFolder, {}),
              (std::vector<fs::path>{exeFolder / "resources"}));
}

TEST(ResourceBundleLocatorTest, AResourceIsFoundAtItsLevelOrUnderACopiedResourcesFolder) {
    zentrova::testing::TempDir bundle("locator-bundle");
    bundle.write("model-prices.json", "{}");
    bundle.write("Resources/BrandMark.png", "png");
    bundle.write("MenuBar/robot.png", "png");
    bundle.write("Resources/MenuBar/star.png", "png");
    // A decoy: asking for robot in MenuBar must not fall back to this file, which lacks the
    // subdirectory.
    bundle.write("Resources/robot.png", "wrong level");

    struct Case {
        const char* name;
        const char* ext;
        std::optional<std::string> subdirectory;
        std::optional<fs::path> expected;
    };
    // A star asked for without its subdirectory gives nothing although Resources/MenuBar/star.png
    // exists, so deeper folders are not searched. The extension has to match too, and the name
    // that climbs out with ".." finds nothing.
    const std::vector<Case> cases{
        {"model-prices", "json", std::nullopt, bundle / "model-prices.json"},
        {"BrandMark", "png", std::nullopt, bundle / "Resources/BrandMark.png"},
        {"robot", "png", "MenuBar", bundle / "MenuBar/robot.png"},
        {"star", "png", "MenuBar", bundle / "Resources/MenuBar/star.png"},
        {"star", "png", std::nullopt, std::nullopt},
        {"model-prices", "png", std::nullopt, std::nullopt},
        {"../locator-bundle/model-prices", "json", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.ext);
        EXPECT_EQ(ResourceBundleLocator::resourceURL(bundle.path(), c.name, c.ext, c.subdirectory),
                  c.expected);
    }
}

TEST(ResourceBundleLocatorTest, ATestBinaryFindsTheBuildTreesPriceList) {
    const auto prices = ResourceBundleLocator::url("model-prices", "json");
    ASSERT_TRUE(prices);
    // Both sides are made canonical, so a symbolic link or dot segment in one of them does not
    // make the same file compare unequal.
    EXPECT_EQ(
        fs::weakly_canonical(*prices),
        fs::weakly_canonical(zentrova::testing::TestEnvironment::buildDir() / "resources/model-prices.json"));
}
