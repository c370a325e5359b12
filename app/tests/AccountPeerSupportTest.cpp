// The folders the signed-in tests keep their data homes in (BuildTreeFolder): out of reach of a
// folder another user made first in /dev/shm, and never made through a link in the build tree.

#include "app/tests/AccountPeerSupport.hpp"

#include "testing/ChildTestRun.hpp"
#include "testing/Eventually.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrova::app::peertest {
namespace {

namespace fs = std::filesystem;

/// Points the tests' build tree (ZENTROVA_BUILD_DIR) at `folder` for the scope, then back.
class BuildTreeAt {
public:
    explicit BuildTreeAt(const fs::path& folder) {
        if (const char* value = std::getenv("ZENTROVA_BUILD_DIR"))
            previous_ = value;
        ::setenv("ZENTROVA_BUILD_DIR", folder.c_str(), 1);
    }
    ~BuildTreeAt() {
        if (previous_)
            ::setenv("ZENTROVA_BUILD_DIR", previous_->c_str(), 1);
        else
            ::unsetenv("ZENTROVA_BUILD_DIR");
    }
    BuildTreeAt(const BuildTreeAt&) = delete;
    BuildTreeAt& operator=(const BuildTreeAt&) = delete;

private:
    std::optional<std::string> previous_;
};

/// A folder this test made, removed with what is in it (links not followed) when the scope ends.
struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

TEST(AccountPeerSupportTest, AHomeOfACheckoutInATemporaryFolderStaysOutOfAFolderAnotherUserMadeFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user is made as root";
    // The name a shared parent of the homes had: any user could make it first, open to all, and move
    // a test's fresh folder away to put a link in its place.
    const fs::path shared = "/dev/shm/zentrova-test-homes";
    if (::mkdir(shared.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            GTEST_SKIP() << shared << " is there already, and not made by this test";
        FAIL() << shared << ": " << std::strerror(errno);
    }
    const RemovedAtEnd removeShared{shared};
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0) << std::strerror(errno);

    const zentrova::testing::TempDir checkout("checkout");
    const BuildTreeAt build(checkout.path());
    fs::path made;
    {
        const BuildTreeFolder home{"signed-in"};
        made = home.path();
        EXPECT_EQ(made.parent_path(), "/dev/shm") << made;
        struct stat found {};
        ASSERT_EQ(::lstat(made.c_str(), &found), 0) << made;
        EXPECT_TRUE(S_ISDIR(found.st_mode)) << made;
        EXPECT_EQ(found.st_uid, ::geteuid()) << made;
        EXPECT_EQ(found.st_mode & 07777, 0700u) << made;
    }
    EXPECT_FALSE(fs::exists(made)) << made;
    EXPECT_TRUE(fs::is_empty(shared));
}

TEST(AccountPeerSupportTest, ATestHomesFolderThatIsALinkIsRefused) {
    // A build tree of its own, where a home may lie (not a temporary folder, not the home).
    const BuildTreeFolder tree{"build-tree"};
    const auto elsewhere = tree / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, tree / "test-homes");
    const BuildTreeAt build(tree.path());
    EXPECT_THROW(BuildTreeFolder{"signed-in"}, std::runtime_error);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

/// In a child run of this binary: a signed-in home as those tests make it for a checkout in a
/// temporary folder (in /dev/shm), something in it, its path written to the answer file; then it waits
/// for the test to kill it.
TEST(AccountPeerSupportChild, MakesAHomeAndWaits) {
    const char* answer = std::getenv("ZENTROVA_HOME_CHILD_ANSWER");
    if (answer == nullptr)
        GTEST_SKIP() << "only run by the home tests, in a child process";
    const zentrova::testing::TempDir checkout("checkout");
    const BuildTreeAt build(checkout.path());
    const BuildTreeFolder home{"signed-in"};
    writeOwnerOnly(home / "account.db", "rows");
    writeOwnerOnly(fs::path(std::string(answer) + ".part"), home.path().string());
    fs::rename(std::string(answer) + ".part", answer);
    zentrova::testing::eventually([] { return false; }, std::chrono::seconds(60));
}

TEST(AccountPeerSupportTest, AHomeOfABinaryKilledWhileItRunsGoesWithIt) {
    const zentrova::testing::TempDir scratch("killed-home");
    const auto answer = scratch / "answer";
    zentrova::testing::ChildTestRun child(
        "AccountPeerSupportChild.MakesAHomeAndWaits",
        zentrova::testing::ChildTestRun::environmentWith({{"ZENTROVA_HOME_CHILD_ANSWER", answer.string()}}));
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(zentrova::testing::eventually([&] { return fs::exists(answer); }));
    const fs::path home = zentrova::testing::fileText(answer);
    EXPECT_EQ(home.parent_path(), "/dev/shm") << home;
    ASSERT_TRUE(fs::exists(home / "account.db")) << home;
    child.kill();
    EXPECT_TRUE(zentrova::testing::eventually([&] { return !fs::exists(home); })) << home;
}

} // namespace
} // namespace zentrova::app::peertest
