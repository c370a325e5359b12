// The permission probe: the snapshot this platform gives (the privacy items not needed, the login
// item by its service, notifications by a server on the session bus), the protected-file probe and
// the full-disk check over real and injected files, the child-process read, the aggregations, the
// repository remote and git's credential check.

#include "app/System/PermissionModel.hpp"

#include "app/System/LoginItemManager.hpp"
#include "platform/desktop/DesktopNotifications.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace permission_model_test {

using namespace zentrova;
using namespace zentrova::app;
using State = PermissionState;

namespace {

// Answers with the status given at construction whatever is asked, and setEnabled ignores its
// argument, so a test controls the login state without touching an autostart folder.
class FixedLoginItem final : public LoginItemManaging {
public:
    explicit FixedLoginItem(LoginItemStatus status)
        : status_(std::move(status)) {}
    platform::Async<LoginItemStatus> setEnabled(bool) override { co_return status_; }
    platform::Async<LoginItemStatus> status() override { co_return status_; }

private:
    LoginItemStatus status_;
};

// Turns the asynchronous probe into a plain call by running the shared main queue until the
// coroutine is done. The local snapshot is filled by reference, so it must not be returned before
// that.
PermissionSnapshot snapshotOf(PermissionProbe& probe) {
    PermissionSnapshot snapshot;
    platform::runToCompletion(platform::MainQueue::shared(), [&]() -> platform::Async<void> {
        auto probing = probe.snapshot();
        snapshot = co_await std::move(probing);
    });
    return snapshot;
}

// Builds readers with fixed answers. The two flags are captured by value because the lambdas
// outlive this call. Tests that need a real source replace a single reader afterwards.
PermissionProbe::Readers readers(LoginItemStatus login, bool identity, bool server) {
    PermissionProbe::Readers r;
    r.loginItemManager = std::make_shared<FixedLoginItem>(std::move(login));
    r.notificationAppIdentity = [identity] { return identity; };
    r.notificationServerAvailable = [server] { return server; };
    r.fileProbe = [](const std::string& path) -> ProtectedFileProbe {
        // Records a failure without stopping the test; the value returned below only satisfies the
        // signature.
        ADD_FAILURE() << "no file is probed here: " << path;
        return ProtectedFileProbe::readable();
    };
    return r;
}

} // namespace

TEST(PermissionModelTest, TheSnapshotHasTheFiveItemsWithThePrivacyOnesNotNeeded) {
    // The login status maps to a state one to one: enabled to granted, disabled to optional,
    // unavailable to unknown, requiresApproval to denied. Notifications need both the identity and
    // the server to be granted; if either is false the state is unknown, not denied.
    const struct {
        LoginItemStatus login;
        bool identity;
        bool server;
        State loginState;
        State notifications;
    } cases[] = {
        {LoginItemStatus::enabled(), true, true, State::granted, State::granted},
        {LoginItemStatus::disabled(), true, false, State::optional, State::unknown},
        {LoginItemStatus::unavailable("no folder"), true, true, State::unknown, State::granted},
        {LoginItemStatus::requiresApproval(), true, true, State::denied, State::granted},
        // A process without the application's identity (a test process) never asks the bus.
        {LoginItemStatus::enabled(), false, true, State::granted, State::unknown},
    };
    for (const auto& c : cases) {
        PermissionProbe probe(readers(c.login, c.identity, c.server));
        const auto snapshot = snapshotOf(probe);
        // Guards the fixed indexes used below.
        ASSERT_EQ(snapshot.items.size(), 5u);
        std::vector<std::string> ids;
        for (const auto& item : snapshot.items) {
            ids.push_back(item.id);
            EXPECT_FALSE(item.required) << item.id;
            EXPECT_TRUE(item.subitems.empty()) << item.id;
            EXPECT_FALSE(item.supportsAuthorizationRequest) << item.id;
            EXPECT_FALSE(item.childProcessCanRead.has_value()) << item.id;
            EXPECT_FALSE(item.diagnosis.has_value()) << item.id;
            EXPECT_FALSE(item.title.empty()) << item.id;
        }
        // The order is part of the contract: this test and the next two pick items by position,
        // such as 2 for the login item and 4 for notifications.
        EXPECT_EQ(ids, (std::vector<std::string>{"fullDiskAccess", "automation", "loginItem", "accessibility",
                                                 "notifications"}));
        EXPECT_EQ(snapshot.items[0].state, State::notNeeded);
        EXPECT_EQ(snapshot.items[1].state, State::notNeeded);
        EXPECT_EQ(snapshot.items[2].state, c.loginState);
        EXPECT_EQ(snapshot.items[3].state, State::notNeeded);
        EXPECT_EQ(snapshot.items[4].state, c.notifications);
    }
}

TEST(PermissionModelTest, NotificationsHoldWhileAServerOwnsItsNameOnTheSessionBus) {
    for (const bool serve : {true, false}) {
        // Declared before the probe so that the bus is still running when the snapshot asks it.
        zentrova::testing::FakeDesktopBus bus(serve);
        auto r = readers(LoginItemStatus::disabled(), true, false);
        // Replaces the fixed false with a real query of the fake bus. The address is copied into
        // the lambda, so the reader does not refer back to the bus object.
        r.notificationServerAvailable = [address = bus.address()] {
            return platform::DesktopNotifications(address).isAvailable();
        };
        PermissionProbe probe(std::move(r));
        EXPECT_EQ(snapshotOf(probe).items[4].state, serve ? State::granted : State::unknown);
    }
}

TEST(PermissionModelTest, TheLoginItemIsTheAutostartEntry) {
    zentrova::testing::TempDir dir("probe-login");
    // A real manager over a temporary folder, so the state comes from a file on disk rather than
    // from a fixed status.
    auto manager = std::make_shared<LoginItemManager>(dir / "autostart", "/usr/bin/zentrova");
    PermissionProbe::Readers r = readers(LoginItemStatus::disabled(), false, false);
    r.loginItemManager = manager;
    PermissionProbe probe(std::move(r));
    EXPECT_EQ(snapshotOf(probe).items[2].state, State::optional);
    // The entry is generated for the same executable path the manager was given. The probe is
    // reused on purpose: going from optional to granted shows that the file is looked at again for
    // each snapshot.
    dir.write("autostart/zentrova.desktop", LoginItemManager::desktopEntry("/usr/bin/zentrova"));
    EXPECT_EQ(snapshotOf(probe).items[2].state, State::granted);
}

TEST(PermissionModelTest, ProtectedFilesAreProbedByOneByteReads) {
    zentrova::testing::TempDir dir("probe-files");
    const auto full = dir.write("full", "x");
    const auto empty = dir.write("empty", "");
    // The empty file counts as readable because a read that returns zero bytes at the end of the
    // file is still a successful read. A path below a regular file counts as missing, just like an
    // absent one.
    const struct {
        std::string path;
        ProtectedFileProbe expected;
    } cases[] = {
        {full.string(), ProtectedFileProbe::readable()},
        {empty.string(), ProtectedFileProbe::readable()},
        {(dir / "absent").string(), ProtectedFileProbe::missing()},
        {(full / "below").string(), ProtectedFileProbe::missing()}, // ENOTDIR
        {dir.path().string(), ProtectedFileProbe::failed(EISDIR)},  // opens, the read fails
    };
    for (const auto& c : cases)
        EXPECT_EQ(PermissionProbe::probeProtectedFile(c.path), c.expected) << c.path;
}

TEST(PermissionModelTest, TheFullDiskCheckAsksTheChildProcessAboutEveryFileNotMissing) {
    // The third field is the path handed to both callbacks below, which use it to choose their
    // answer.
    const std::vector<PermissionProbe::ProbeFile> files = {{"a", "A", "/p/a"}, {"b", "B", "/p/b"}};
    using P = ProtectedFileProbe;
    // The child is asked only when no file is readable and at least one is not missing; otherwise
    // its result stays empty. In the EACCES row, file a is missing and skipped, while b failed
    // without being a plain denial, so its state is unknown, yet the child is still asked about
    // /p/b and its refusal gives false.
    const struct {
        const char* name;
        P a, b;
        std::set<std::string> childReads;
        State state;
        std::vector<State> subitems;
        std::optional<bool> child;
        std::vector<std::string> asked;
    } cases[] = {
        {"both refused, the child reads the second",
         P::denied(),
         P::denied(),
         {"/p/b"},
         State::denied,
         {State::denied, State::denied},
         true,
         {"/p/a", "/p/b"}},
        {"one readable",
         P::readable(),
         P::denied(),
         {},
         State::granted,
         {State::granted, State::denied},
         std::nullopt,
         {}},
        {"both missing",
         P::missing(),
         P::missing(),
         {},
         State::unknown,
         {State::unknown, State::unknown},
         std::nullopt,
         {}},
        {"EACCES is tried too",
         P::missing(),
         P::failed(EACCES),
         {},
         State::unknown,
         {State::unknown, State::unknown},
         false,
         {"/p/b"}},
        {"EPERM and a child that reads nothing",
         P::denied(),
         P::missing(),
         {},
         State::denied,
         {State::denied, State::unknown},
         false,
         {"/p/a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        const auto result = PermissionProbe::fullDiskState(
            files, [&](const std::string& path) { return path == "/p/a" ? c.a : c.b; },
            [&](const std::string& path) {
                // Logged before answering, so refused paths are listed too and the order of the
                // questions can be checked.
                asked.push_back(path);
                return c.childReads.contains(path);
            });
        EXPECT_EQ(result.state, c.state) << c.name;
        ASSERT_EQ(result.subitems.size(), 2u) << c.name;
        EXPECT_EQ(result.subitems[0].state, c.subitems[0]) << c.name;
        EXPECT_EQ(result.subitems[1].state, c.subitems[1]) << c.name;
        EXPECT_EQ(result.childProcessCanRead, c.child) << c.name;
        // Catches needless child reads as well as missing ones: the list must stay empty when one
        // file is readable or both are missing.
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(PermissionModelTest, TheChildProcessReadsThroughHeadWithinItsLimit) {
    zentrova::testing::TempDir dir("probe-child");
    EXPECT_TRUE(PermissionProbe::childProcessCanRead(dir.write("f", "data").string()));
    EXPECT_FALSE(PermissionProbe::childProcessCanRead((dir / "absent").string()));
    // A FIFO without a writer keeps head waiting in its open: the 3 s limit ends it.
    const auto fifo = dir / "fifo";
    // Opening a FIFO for reading blocks until some process opens it for writing, and nothing here
    // does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(PermissionProbe::childProcessCanRead(fifo.string()));
    // The lower bound shows that false came from the time limit and not from an immediate failure;
    // 2900 ms leaves a little room below the 3 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
}

TEST(PermissionModelTest, Aggregations) {
    using V = std::vector<State>;
    // For full disk access one granted file is enough, even beside a denied one, then denied
    // outranks unknown. With neither granted nor denied the result is unknown, and that includes
    // an empty list.
    EXPECT_EQ(PermissionProbe::aggregateFullDisk({}), State::unknown);
    EXPECT_EQ(PermissionProbe::aggregateFullDisk(V{State::notNeeded}), State::unknown);
    EXPECT_EQ(PermissionProbe::aggregateFullDisk(V{State::denied, State::granted}), State::granted);
    EXPECT_EQ(PermissionProbe::aggregateFullDisk(V{State::unknown, State::denied}), State::denied);
    // Automation ranks the other way, with the worst news first: denied, then unknown, then
    // granted, then optional. So granted with unknown gives unknown, where full disk access would
    // give granted, and an empty list is optional.
    EXPECT_EQ(PermissionProbe::aggregateAutomation({}), State::optional);
    EXPECT_EQ(PermissionProbe::aggregateAutomation(V{State::optional, State::notNeeded}), State::optional);
    EXPECT_EQ(PermissionProbe::aggregateAutomation(V{State::granted, State::unknown}), State::unknown);
    EXPECT_EQ(PermissionProbe::aggregateAutomation(V{State::unknown, State::denied}), State::denied);
    EXPECT_EQ(PermissionProbe::aggregateAutomation(V{State::granted, State::optional}), State::granted);
}

TEST(PermissionModelTest, AutomationTargetPathsMatchExactly) {
    EXPECT_EQ(PermissionProbe::automationTargetPath("com.apple.Terminal"),
              "/System/Applications/Utilities/Terminal.app");
    EXPECT_EQ(PermissionProbe::automationTargetPath("com.googlecode.iterm2"), "/Applications/iTerm.app");
    EXPECT_EQ(PermissionProbe::automationTargetPath("com.apple.dt.Xcode"), "/Applications/Xcode.app");
    // Differs from the first identifier only by a lower-case t, which is enough to find no path.
    EXPECT_EQ(PermissionProbe::automationTargetPath("com.apple.terminal"), std::nullopt);
    EXPECT_EQ(PermissionProbe::automationTargetPath(""), std::nullopt);
}

TEST(PermissionModelTest, TheFirstRepositoryRemoteIsReadFromTheProjectsInNameOrder) {
    zentrova::testing::TempDir home("probe-remote");
    EXPECT_EQ(PermissionProbe::firstRepositoryRemote(home.path()), std::nullopt);
    // Written first although it sorts last, so a search in creation order would return the wrong
    // remote.
    home.write("Documents/zeta/.git/config", "[remote \"origin\"]\n\turl = https://example.test/zeta.git\n");
    // Sorts first but has no remote, so the search has to move on to the next project instead of
    // stopping here.
    home.write("Documents/alpha/.git/config", "[core]\n\tbare = false\n");
    // The section header is indented and followed by spaces, the fetch line comes before the url,
    // and the url has blanks on both sides. The expected value is trimmed and comes from the first
    // of the two origin sections.
    home.write("Documents/beta/.git/config",
               "[core]\n\n  [remote \"origin\"]  \n\tfetch = +refs/heads/*\n\turl =  git@host:beta.git \t\n"
               "[remote \"origin\"]\n\turl = https://second\n");
    // By project name alone aaa would come before beta, yet beta is expected: everything in
    // Documents is searched before Developer.
    home.write("Developer/aaa/.git/config", "[remote \"origin\"]\n\turl = https://developer\n");
    EXPECT_EQ(PermissionProbe::firstRepositoryRemote(home.path()), "git@host:beta.git");
    std::filesystem::remove_all(home / "Documents");
    EXPECT_EQ(PermissionProbe::firstRepositoryRemote(home.path()), "https://developer");
}

TEST(PermissionModelTest, GitCredentialCheckNeedsBothFieldsFromTheHelpers) {
    if (::access("/usr/bin/git", X_OK) != 0)
        GTEST_SKIP() << "git is not installed";
    zentrova::testing::TempDir home("probe-git");
    // HOME makes git read the .gitconfig written below, and GIT_CONFIG_NOSYSTEM keeps the
    // machine's own configuration, with any helper it sets, out of the result.
    const std::map<std::string, std::string> env = {
        {"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    // Each call overwrites the same script and configuration, so the checks after it see only the
    // latest helper. The script first drains its input, because git writes the request to the
    // helper's standard input.
    auto helper = [&](const std::string& body) {
        const auto script = home.write("helper.sh", "#!/bin/sh\ncat >/dev/null\n" + body);
        ::chmod(script.c_str(), 0700);
        // The leading exclamation mark tells git to run the value as a shell command instead of
        // looking for a helper by name.
        home.write(".gitconfig", "[credential]\n\thelper = \"!" + script.string() + "\"\n");
    };
    const std::string remote = "https://git.example.test/team/repo.git";
    helper("printf 'username=alice\\npassword=s3cret\\n'\n");
    EXPECT_TRUE(
        PermissionProbe::gitCredentialAvailable("/usr/bin/git", remote, std::chrono::seconds(5), env));
    // The helper would still answer with both fields here, so false comes from the remote itself.
    // The next check shows that a git that cannot be started also gives false rather than an
    // exception.
    EXPECT_FALSE(
        PermissionProbe::gitCredentialAvailable("/usr/bin/git", "not a url", std::chrono::seconds(5), env));
    EXPECT_FALSE(PermissionProbe::gitCredentialAvailable("/no/git", remote, std::chrono::seconds(5), env));
    // Without a password git would ask on the terminal, which the check forbids.
    helper("printf 'username=alice\\n'\n");
    EXPECT_FALSE(
        PermissionProbe::gitCredentialAvailable("/usr/bin/git", remote, std::chrono::seconds(5), env));
    // A helper that never answers is given up on at the limit.
    helper("sleep 30\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        PermissionProbe::gitCredentialAvailable("/usr/bin/git", remote, std::chrono::seconds(5), env));
    // The bound lies between the 5 s limit and the helper's 30 s sleep, so it allows for a slow
    // machine but still fails if the check waits for the helper to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

} // namespace permission_model_test
