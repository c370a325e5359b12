/*
 * Checks the guard that keeps a test process out of the real user's home. The path functions are
 * pure and tested with tables, while the other guard cases run against this very process, whose
 * home is the private folder of the test environment. Environment variables and the violation
 * handler belong to the whole process, so a case that alters them here has to put them back for
 * the cases that follow. The last case covers the list of protected credential folders.
 */
#include "domain/Security/FileLocationGuard.hpp"

#include "testing/FolderModes.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace zentrova::domain;
namespace fs = std::filesystem;

TEST(FileLocationGuardTest, RealLocationTable) {
    struct Case {
        std::string path;
        bool real;
    };
    // Dot segments are resolved before the comparison, and names are compared whole:
    // /home/u/../u2/x leaves the home, and /home/u2 is outside /home/u although its text begins
    // the same way.
    const Case cases[] = {
        {"/home/u", true},        {"/home/u/", true},         {"/home/u/.zentrova", true},
        {"/home/u/a/../b", true}, {"/home/u2", false},        {"/home/other/u", false},
        {"/tmp/x", false},        {"/home/u/../u2/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileLocationGuard::isRealLocation(c.path, "/home/u"), c.real) << c.path;
    // Temporary locations are never real, even when the temporary directory lies inside the home.
    EXPECT_FALSE(FileLocationGuard::isRealLocation("/tmp/inside", "/tmp"));
}

TEST(FileLocationGuardTest, AHomeCountsTheSameWithOrWithoutATrailingSlash) {
    // A home as the password database or a variable may spell it, and where each path lies in it:
    // the rest after the home, or none for a path outside. Whatever counts as inside is one of the
    // home's real locations, and only that.
    struct Inside {
        std::string path;
        std::optional<std::string> rest;
    };
    // An empty rest and nullopt mean different things: the first is the home itself, the second a
    // path outside it. Doubled and trailing slashes are dropped, so /home/a//x/ leaves /x.
    const std::vector<Inside> inHomeA{
        {"/home/a", ""},
        {"/home/a/", ""},
        {"/home/a/x", "/x"},
        {"/home/a//x/", "/x"},
        {"/home/a/x/../y", "/y"},
        {"/home/ab", std::nullopt},
        {"/home", std::nullopt},
        {"/home/b/x", std::nullopt},
        {"/home/a/../b", std::nullopt},
        {"/", std::nullopt},
    };
    // With the root as home, the slash that ends the home is also the one that begins the rest. It
    // must be kept, so /x leaves /x and not x.
    const std::vector<Inside> inRoot{
        {"/", ""}, {"//", ""}, {"/x", "/x"}, {"/home/a", "/home/a"}, {"//home//a", "/home/a"},
    };
    struct Case {
        std::string home;
        // A reference, since several spellings of one home share a table; both tables live until
        // the end of the test.
        const std::vector<Inside>& paths;
    };
    const Case cases[] = {
        {"/home/a", inHomeA},   {"/home/a/", inHomeA}, {"/home/a//", inHomeA},
        {"/home/./a", inHomeA}, {"/", inRoot},         {"//", inRoot},
    };
    for (const auto& c : cases) {
        for (const auto& inside : c.paths) {
            SCOPED_TRACE("home " + c.home + ", path " + inside.path);
            EXPECT_EQ(FileLocationGuard::belowHome(inside.path, c.home), inside.rest);
            EXPECT_EQ(FileLocationGuard::isRealLocation(inside.path, c.home), inside.rest.has_value());
        }
    }
}

TEST(FileLocationGuardTest, TestProcessGetsAPrivateHomeAndSandboxedDefaults) {
    // The later checks mean something only in a guarded process, so the case ends here if the
    // guard is off.
    ASSERT_TRUE(FileLocationGuard::isActive());
    EXPECT_EQ(FileLocationGuard::homePath(), zentrova::testing::TestEnvironment::home().string());
    auto defaults = FileLocationGuard::homeURLForDefaults();
    EXPECT_NE(defaults.filename().string().find("zentrova-test-home-"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(FileLocationGuard::applicationSupportForDefaults()));
    EXPECT_FALSE(FileLocationGuard::isRealLocation(FileLocationGuard::applicationDataDirectory().string(),
                                                   FileLocationGuard::realHome()));
    auto singleton = FileLocationGuard::singletonFile("diagnostics.json");
    ASSERT_TRUE(singleton);
    EXPECT_EQ(singleton->filename(), "diagnostics.json");
    // Asking again for the same name must give the same path, so that all users of the file within
    // one process meet in one place.
    EXPECT_EQ(FileLocationGuard::singletonFile("diagnostics.json"), singleton);
    EXPECT_EQ(FileLocationGuard::homeDataDirectory().filename(), "zentrova-home");
}

TEST(FileLocationGuardTest, AutostartFolderStaysInTheSandboxWhateverTheConfigHome) {
    // The login item's entry must never reach the user's desktop session from a test process, even when
    // the configuration folder is pointed elsewhere.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // getenv() returns a pointer into the environment, which the setenv() below may overwrite, so
    // the value is copied first.
    const std::string saved = previous ? previous : "";
    zentrova::testing::TempDir elsewhere("autostart");
    setenv("XDG_CONFIG_HOME", elsewhere.path().c_str(), 1);
    const auto folder = FileLocationGuard::autostartDirectory();
    // A variable that was not set is removed again. Setting it to an empty string would leave it
    // present for later cases.
    if (previous)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(folder, FileLocationGuard::homeURLForDefaults() / ".config/autostart");
}

TEST(FileLocationGuardTest, TheDataFolderItMakesAndItsMissingParentsAreTheUsersAlone) {
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    zentrova::testing::TempDir home("data-home");
    // The path is two levels below the temporary folder, so the call has to make .local on the
    // way. The check at the end starts at that parent for the same reason.
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    fs::path made;
    {
        // Under umask 022 a folder made with default modes would be 755 and open to others, so the
        // check passes only if the modes are set narrower on purpose. The inner scope puts the old
        // umask back before the checks run.
        const zentrova::testing::ScopedUmask umask(0022);
        made = FileLocationGuard::url(SearchPathDirectory::applicationSupport, true);
    }
    if (previous)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(made, home / ".local/share");
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(zentrova::testing::foldersOpenToOthers(home / ".local"), std::vector<std::string>{});
}

TEST(FileLocationGuardTest, RequireReportsRefusalWithTheExactText) {
    const std::string real = FileLocationGuard::realHome() + "/.zentrova";
    ::testing::internal::CaptureStderr();
    // require() both prints and throws, so the capture of stderr is opened before the try and read
    // after it. FAIL() covers the case where nothing is thrown.
    try {
        FileLocationGuard::require(real, "NSHomeDirectory()");
        FAIL() << "a real location must be refused";
    } catch (const FileLocationGuard::Refused& refused) {
        EXPECT_EQ(refused.path, real);
        EXPECT_EQ(refused.what, "NSHomeDirectory()");
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, the quoted path included, so a change to the guard's wording
    // needs the same change here.
    EXPECT_EQ(err,
              "FILE LOCATION GUARD: NSHomeDirectory() resolved to the real user location '" + real +
                  "' in a test process; inject a temp root (HOME alone does not isolate Foundation paths: "
                  "also set CFFIXED_USER_HOME, see tools/test/isolated-env)\n");
    // permits() answers with a bool where require() throws, and a temporary path is allowed.
    EXPECT_FALSE(FileLocationGuard::permits(real));
    EXPECT_TRUE(FileLocationGuard::permits("/tmp/anything"));
}

TEST(FileLocationGuardTest, RealHomeLookupStopsATestProcess) {
    // The statement runs in a child process, so the changed HOME does not reach this one and needs
    // no restoring. The expected text is a regular expression, which is why its brackets are
    // escaped.
    EXPECT_DEATH(
        {
            ::setenv("HOME", FileLocationGuard::realHome().c_str(), 1);
            FileLocationGuard::homePath();
        },
        "FILE LOCATION GUARD: NSHomeDirectory\\(\\) resolved to the real user location");
}

TEST(FileLocationGuardTest, ViolationHandlerReplacesTheStop) {
    std::vector<FileLocationGuard::Refused> seen;
    // With a handler in place, homePath() reports the violation and then returns the real path
    // instead of ending the process. The handler holds a reference to seen, so it has to be
    // removed before this function returns.
    FileLocationGuard::setViolationHandler([&](const FileLocationGuard::Refused& r) { seen.push_back(r); });
    const char* saved = std::getenv("HOME");
    std::string previous = saved != nullptr ? saved : "";
    ::setenv("HOME", FileLocationGuard::realHome().c_str(), 1);
    EXPECT_EQ(FileLocationGuard::homePath(), FileLocationGuard::realHome());
    ::setenv("HOME", previous.c_str(), 1);
    FileLocationGuard::setViolationHandler(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].what, "NSHomeDirectory()");
}

TEST(ProtectedLocationsTest, CredentialFoldersAndPairs) {
    // The pair .config and gh counts in the middle of a longer path as well. .config by itself is
    // not enough, as the nvim line shows.
    EXPECT_TRUE(ProtectedLocations::isProtectedPath({"Users", "u", ".config", "gh", "hosts.yml"}));
    EXPECT_FALSE(ProtectedLocations::isProtectedPath({".config", "nvim"}));
    EXPECT_FALSE(ProtectedLocations::isProtectedPath({}));
    EXPECT_FALSE(ProtectedLocations::isProtectedPath({"src"}));
    // Names match without regard to case, and a suffix as in .Claude-Backup does not take a folder
    // off the list. The leading dot does count: zentrova without it is an ordinary folder.
    EXPECT_TRUE(ProtectedLocations::isProtectedDirectory(".Claude-Backup"));
    EXPECT_TRUE(ProtectedLocations::isProtectedDirectory(".zentrova"));
    EXPECT_TRUE(ProtectedLocations::isProtectedDirectory(".SSH"));
    EXPECT_FALSE(ProtectedLocations::isProtectedDirectory("zentrova"));
    // The size is fixed here, so a folder added to or taken from the list needs a matching change
    // in this number.
    EXPECT_EQ(ProtectedLocations::credentialDirectories().size(), 20u);
}
