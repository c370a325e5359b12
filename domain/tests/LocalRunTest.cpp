#include "domain/Security/LocalRun.hpp"

#include "domain/Migration/KeychainGuard.hpp"
#include "domain/Migration/KeychainServices.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "domain/Security/ViolationHandlers.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zentrova::domain;
using zentrova::platform::HttpSession;
using zentrova::platform::Url;
using zentrova::platform::URLError;

namespace {

/// Puts the guards back as the tests' processes have them, however the test ends.
struct TestsHandlers {
    ~TestsHandlers() { LocalRun::installGuardHandlers(std::nullopt); }
};

/// HOME pointed at `home` while `lookup` runs.
std::string withHome(const std::string& home, const std::function<std::string()>& lookup) {
    const char* saved = std::getenv("HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("HOME", home.c_str(), 1);
    std::string answer = lookup();
    ::setenv("HOME", previous.c_str(), 1);
    return answer;
}

} // namespace

TEST(LocalRunTest, EachGuardStopsATestsProcessAndRefusesInTheOneMachineMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const zentrova::testing::TempDir run("local-run");
    const TestsHandlers restore;
    const std::string realHome = FileLocationGuard::realHome();
    const std::string credentials(KeychainServices::credentials);
    struct Case {
        const char* guard;
        /// Meets the guard the way its callers do; what the caller gets back.
        std::function<std::string()> meet;
        const char* stop;
        std::string refused;
        /// What the one-machine mode's log line names.
        std::string logged;
    };
    const std::vector<Case> cases{
        {"network",
         [] {
             try {
                 HttpSession::checkRequest(*Url::parse("https://claude.ai/install.sh"));
                 return std::string("sent");
             } catch (const URLError& error) {
                 return URLError::name(error.code);
             }
         },
         "blocked non-loopback host claude\\.ai", "notConnectedToInternet",
         "blocked non-loopback host claude.ai"},
        {"file location", [&] { return withHome(realHome, [] { return FileLocationGuard::homePath(); }); },
         "FILE LOCATION GUARD: NSHomeDirectory\\(\\) resolved to the real user location",
         (run.path() / "refused-home").string(), "'" + realHome + "'"},
        {"keychain",
         [&] {
             KeychainGuard::requireOrDie(credentials);
             zentrova::platform::KeychainRecord found;
             auto status = KeychainGuard::itemCopy(zentrova::platform::KeychainQuery{credentials}, &found);
             return "status " + std::to_string(static_cast<int>(status));
         },
         "KEYCHAIN GUARD: refused real service 'com\\.zentrova\\.ZentrovaKit'",
         "status " +
             std::to_string(static_cast<int>(zentrova::platform::KeychainStatus::interactionNotAllowed)),
         "'" + credentials + "'"},
    };
    for (const auto& c : cases) {
        LocalRun::installGuardHandlers(std::nullopt);
        EXPECT_DEATH(c.meet(), c.stop) << c.guard;

        LocalRun::installGuardHandlers(run.path());
        ::testing::internal::CaptureStderr();
        const auto answer = c.meet();
        const auto log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.refused) << c.guard;
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.guard << ": " << log;
        EXPECT_NE(log.find("one-machine"), std::string::npos) << c.guard << ": " << log;
    }
    // The one-machine mode's refusals are told apart from a stop.
    LocalRun::installGuardHandlers(run.path());
    EXPECT_TRUE(ViolationHandlers::refusesWithoutStop(Url::parse("https://raw.githubusercontent.com")));
    EXPECT_FALSE(ViolationHandlers::refusesWithoutStop(Url::parse("http://127.0.0.1:9")));
    LocalRun::installGuardHandlers(std::nullopt);
    EXPECT_FALSE(ViolationHandlers::refusesWithoutStop(Url::parse("https://raw.githubusercontent.com")));
}

TEST(LocalRunTest, ARunFolderThatIsOrHoldsTheRealHomeIsRefused) {
    namespace fs = std::filesystem;
    const fs::path home = FileLocationGuard::realHome();
    ASSERT_FALSE(home.empty());
    // Links to the home and to the folder that holds it, and a loop of links that leads nowhere.
    const zentrova::testing::TempDir links("local-run-links");
    fs::create_directory_symlink(home, links / "home");
    fs::create_directory_symlink(home.parent_path(), links / "above-home");
    fs::create_directory_symlink(links / "loop-b", links / "loop-a");
    fs::create_directory_symlink(links / "loop-a", links / "loop-b");
    const std::string linked = links.path().string();
    struct Case {
        std::string named;
        std::optional<fs::path> folder;
    };
    const std::vector<Case> cases{
        {home.string(), std::nullopt},
        {home.string() + "/", std::nullopt},
        {home.string() + "/src/..", std::nullopt},
        {home.parent_path().string(), std::nullopt},
        {"/", std::nullopt},
        {"relative/local-run", std::nullopt},
        // A clone in the home keeps its run folder there.
        {home.string() + "/src/zentrova/build/local-run", home / "src/zentrova/build/local-run"},
        {home.string() + "-other/run", fs::path(home.string() + "-other/run")},
        {"/tmp/one-machine//run/", fs::path("/tmp/one-machine/run/")},
        // Where the links lead counts: a link to the home or to a folder that holds it, a path
        // through one to the home, and a ".." after the link to the home, which goes up from the
        // home, not back to the link's folder.
        {linked + "/home", std::nullopt},
        {linked + "/home/", std::nullopt},
        {linked + "/above-home", std::nullopt},
        {linked + "/above-home/" + home.filename().string(), std::nullopt},
        {linked + "/home/..", std::nullopt},
        // A run folder in the home through a link is taken as named.
        {linked + "/home/src/zentrova/build/local-run", links / "home/src/zentrova/build/local-run"},
        // A loop of links says nowhere where it leads.
        {linked + "/loop-a/run", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(LocalRun::runFolderNamed(c.named.c_str()), c.folder);
    }
    EXPECT_EQ(LocalRun::runFolderNamed(nullptr), std::nullopt);
}

TEST(LocalRunTest, AUidWithoutAPasswordLineJudgesTheRunFolderAgainstTheHomeItsStartWasJudgedAgainst) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process as a uid other than the test's needs root";
    constexpr uid_t unlisted = 4321;
    if (::getpwuid(unlisted) != nullptr)
        GTEST_SKIP() << "uid " << unlisted << " has a line in the password database here";
    // The real home is computed once per process: each case is a process of its own (a death test's
    // child, which runs this test from its start), as the uid, with the environment scripts/run-local
    // gives the application: its HOME inside the run folder, the run folder, the handed-over home.
    // The run folder is not made: nothing is written.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path run = "/zentrova-unlisted-uid/local-run";
    ASSERT_FALSE(fs::exists(run.parent_path()));
    const std::string runHome = (run / "user").string();
    struct Case {
        const char* name;
        uid_t uid;
        /// ZENTROVA_REAL_HOME as handed over.
        const char* handed;
        /// The real home taken; none for the password database's.
        std::optional<std::string> home;
        bool runsInTheMode;
        /// HOME as given: the run's own home unless named.
        std::string given = "";
    };
    const Case cases[] = {
        {"the home its start was judged against", unlisted, "/home/unlisted/", "/home/unlisted", true},
        // A container gives a uid it does not know HOME=/: the run's own home and data home are
        // still none of the real home's locations.
        {"the root folder, as a container gives it", unlisted, "/", "/", true},
        {"a relative path is not taken", unlisted, "home/unlisted", runHome, false},
        // The password database always wins: the variable never widens what its user may touch.
        {"a uid with a line takes its own", 0, "/home/unlisted", std::nullopt, true},
        // The handed-over home adds to HOME and never stands in for it: the run folder is judged
        // against both, and only the run's own home may lie in it.
        {"a run folder at HOME", unlisted, "/elsewhere", "/elsewhere", false, run.string()},
        {"a run folder at HOME, named with a slash", unlisted, "/elsewhere", "/elsewhere", false,
         run.string() + "/"},
        {"a run folder that holds HOME", unlisted, "/elsewhere", "/elsewhere", false,
         (run / "home").string()},
        {"a run folder inside HOME", unlisted, "/elsewhere", "/elsewhere", true, run.parent_path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                if (::setgroups(0, nullptr) != 0 || ::setresgid(c.uid, c.uid, c.uid) != 0 ||
                    ::setresuid(c.uid, c.uid, c.uid) != 0)
                    ::_exit(2);
                ::setenv("HOME", c.given.empty() ? runHome.c_str() : c.given.c_str(), 1);
                ::setenv("ZENTROVA_LOCAL_RUN", run.c_str(), 1);
                ::setenv("ZENTROVA_REAL_HOME", c.handed, 1);
                const passwd* line = ::getpwuid(c.uid);
                const std::string expected = c.home ? *c.home : std::string(line ? line->pw_dir : "");
                const std::string& home = FileLocationGuard::realHome();
                const bool mode = LocalRun::folder() == std::optional<fs::path>(run);
                std::fprintf(stderr, "real home %s, %s\n", home.c_str(),
                             mode ? "in the one-machine mode" : "not in the one-machine mode");
                // The home the mode gives the application is none of the real home's locations:
                // asked for without the mode's handlers, a refused one would stop the process.
                if (mode && c.given.empty() && FileLocationGuard::homePath() != runHome)
                    ::_exit(3);
                ::_exit(home == expected && mode == c.runsInTheMode ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
