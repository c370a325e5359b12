// The model's side of the supervisor's reports: the down time, exit lines, the problem sentence and
// its precedence, the attention flag, the settings file's health and its repair.

#include "app/Daemon/DaemonExitReason.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelDaemonFixture.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Puts a model through daemon states, exit records and settings-file contents, then reads its
// observable fields with peek(). Inputs arrive through handleDaemonState, noteDaemonState and
// noteDaemonExit, or are set directly through ZentrovaModelTestPeer, so a combination can be
// checked without waiting for a daemon to reach it. Files go into the fixture's home folder before
// the call that has to notice them, and ModelFixture::run carries the repair coroutine through
// before the results are read. The helpers here build exit records and find files by prefix,
// because the repair picks the rest of the moved file's name itself.
DaemonExitRecord exitWith(std::int32_t code, std::optional<std::string> lastLine = std::nullopt) {
    DaemonExitRecord record;
    record.code = code;
    record.lastLine = std::move(lastLine);
    return record;
}

// rfind with position 0 can match only at the start of the name, so this is a starts-with test:
// "settings.damaged.1" matches "settings.damaged.", while "old.settings.damaged.1" does not. The
// order is that of the directory iterator and therefore unspecified, which is why callers check
// the size before taking an element. A missing folder throws.
std::vector<fs::path> filesIn(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(entry.path());
    return out;
}

// Records the tokens given to logout() and lets each call succeed. The mutex allows the test to
// poll seen() while a logout runs on another thread.
class RevokingAccountAPI final : public zentrova::testing::UnscriptedAccountAPI {
public:
    // The token is taken by value, so the coroutine frame owns it. The body has no co_await, so
    // the lock is never held across a suspension.
    platform::Async<void> logout(std::string token) override {
        std::lock_guard lock(mutex);
        revoked.push_back(token);
        co_return;
    }
    // Returns a copy made under the lock, so the comparison in the polling lambda cannot race with
    // a push_back.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return revoked;
    }
    std::mutex mutex;
    std::vector<std::string> revoked;
};

} // namespace

// With a stored token, the model must pass it to logout() and then delete the file; without the
// file there must be no call at all.
TEST(ZentrovaModelDaemonStateTest, PendingRevokesAreRetriedAtConstruction) {
    for (const bool pending : {true, false}) {
        // Each pass gets its own fixture, so the second one cannot find a file left by the first.
        ModelFixture f;
        // The file has to be there before build(), since the retry belongs to the model's
        // construction.
        if (pending)
            f.home.write("pending-revoke.json", R"({"tokens":["t-old"]})");
        auto api = std::make_shared<RevokingAccountAPI>();
        auto parts = f.parts();
        parts.accountClient = api;
        f.build(std::move(parts));
        if (pending) {
            // The retry runs asynchronously, and the file may disappear only after logout() has
            // returned, so the two effects are awaited separately.
            EXPECT_TRUE(f.eventually([&] { return api->seen() == std::vector<std::string>{"t-old"}; }));
            EXPECT_TRUE(f.eventually([&] { return !fs::exists(f.home / "pending-revoke.json"); }));
        } else {
            EXPECT_TRUE(api->seen().empty());
        }
    }
}

// Two disconnected reports 5 s apart must keep the first one's time, and a running report must
// clear it.
TEST(ZentrovaModelDaemonStateTest, DownSinceFollowsTheDisconnectedPeriod) {
    auto clock = std::make_shared<platform::ManualClock>();
    ModelFixture f;
    auto parts = f.parts();
    parts.clock = clock;
    auto model = f.build(std::move(parts));
    model->handleDaemonState(DaemonState::disconnected());
    const auto first = clock->now();
    EXPECT_EQ(model->daemonDownSince().peek(), first);
    // Time has to move between the two reports: without it, a model that overwrote the start time
    // would store the same value and still pass.
    clock->advance(5s);
    model->handleDaemonState(DaemonState::disconnected());
    EXPECT_EQ(model->daemonDownSince().peek(), first);
    model->handleDaemonState(DaemonState::running(42));
    EXPECT_EQ(model->daemonDownSince().peek(), std::nullopt);
    EXPECT_EQ(model->daemonState().peek(), DaemonState::running(42));
}

TEST(ZentrovaModelDaemonStateTest, ReportsKeepTheBookkeepingAndTheActivityLines) {
    ModelFixture f;
    auto parts = f.parts();
    parts.bundledPelto = BundledPeltoRuntime{f.home.path(), "2.0.0", "u", "v"};
    auto model = f.build(std::move(parts));
    int attention = 0;
    model->setOnDaemonNeedsAttention([&] { ++attention; });

    // A clean exit is remembered in daemonLastExit but writes no activity line, even though it
    // carries a last line. The exit with code 1 below does write one, with the "无日志" text standing
    // in for its absent last line.
    model->noteDaemonExit(exitWith(0, "bye"));
    EXPECT_TRUE(model->recentActivity().peek().empty());
    EXPECT_EQ(model->daemonLastExit().peek(), exitWith(0, "bye"));
    model->noteDaemonExit(exitWith(1));
    ASSERT_EQ(model->recentActivity().peek().size(), 1u);
    // The newest line is at the front, so each check after an event looks there. Using find()
    // allows for other text around the message.
    EXPECT_NE(model->recentActivity().peek().front().find(AppResources::tr(
                  "后台服务退出（exit %@）：%@", {std::string("1"), AppResources::tr("无日志")})),
              std::string::npos);

    // Ownership is set by hand because no daemon was started here. A restart keeps it, while
    // failed, external and stopped each clear it, so it has to be set again before each of the
    // later reports.
    ZentrovaModelTestPeer::daemonOwned(*model).set(true);
    model->handleDaemonState(DaemonState::restarting(1));
    EXPECT_NE(model->recentActivity().peek().front().find(AppResources::tr("后台服务已退出，正在自动重启")),
              std::string::npos);
    EXPECT_TRUE(model->daemonOwned().peek());
    model->handleDaemonState(DaemonState::failed("gave up"));
    EXPECT_FALSE(model->daemonOwned().peek());
    EXPECT_EQ(model->peltoRuntimeProblem().peek(), AppResources::tr("后台服务无法启动：") + "gave up");
    EXPECT_NE(model->recentActivity().peek().front().find(AppResources::tr("后台服务异常：") + "gave up"),
              std::string::npos);
    // One call in total covers the two exits, the restart and the failure. The count is still one
    // at the end, so running, external and stopped raise nothing.
    EXPECT_EQ(attention, 1);
    model->handleDaemonState(DaemonState::running(7));
    EXPECT_EQ(model->peltoRuntimeProblem().peek(), std::nullopt);
    ZentrovaModelTestPeer::daemonOwned(*model).set(true);
    model->handleDaemonState(DaemonState::external(8));
    EXPECT_FALSE(model->daemonOwned().peek());
    ZentrovaModelTestPeer::daemonOwned(*model).set(true);
    model->handleDaemonState(DaemonState::stopped());
    EXPECT_FALSE(model->daemonOwned().peek());
    EXPECT_EQ(attention, 1);
}

// The rows fix the order in which a problem is chosen: start block, failure, nothing while running
// or external, the user's own stop, then the last exit. A stop by the user gives a sentence but no
// attention.
TEST(ZentrovaModelDaemonStateTest, ProblemPrecedenceAndAttention) {
    // Expected texts come from the same describer the application has, so the rows check which
    // reason is chosen and not how it is worded.
    const auto describe = [](const DaemonExitRecord& r) { return DaemonExitReason::describe(r); };
    const std::string userStop = AppResources::tr("后台服务已由你停止。点「重启后台服务」可再次启动。");
    struct Case {
        std::string name;
        DaemonState state;
        std::optional<DaemonStartBlock> block;
        bool userStopped;
        std::optional<DaemonExitRecord> exit;
        bool credentials;
        std::optional<std::string> problem;
        bool attention;
    };
    // The exit code matters differently by state: after exit 0 a stopped daemon has no problem,
    // while a restarting one reports the reason and needs attention. With no exit record,
    // restarting is silent too. In the last row the problem remains "boom" and only the attention
    // flag drops, since being signed out affects the flag alone.
    const std::vector<Case> cases{
        {"a start block beats a failure", DaemonState::failed("boom"), DaemonStartBlock::noRuntime(), false,
         std::nullopt, true, DaemonStartBlock::noRuntime().message(), true},
        {"failure", DaemonState::failed("boom"), std::nullopt, false, std::nullopt, true, "boom", true},
        {"running", DaemonState::running(1), std::nullopt, true, exitWith(1), true, std::nullopt, false},
        {"external", DaemonState::external(1), std::nullopt, false, exitWith(1), true, std::nullopt, false},
        {"the user's stop beats the exit", DaemonState::stopped(), std::nullopt, true, exitWith(1, "x"), true,
         userStop, false},
        {"stopped after a failing exit", DaemonState::stopped(), std::nullopt, false, exitWith(1, "x"), true,
         describe(exitWith(1, "x")), true},
        {"stopped after a clean exit", DaemonState::stopped(), std::nullopt, false, exitWith(0), true,
         std::nullopt, false},
        {"restarting after a clean exit", DaemonState::restarting(0), std::nullopt, false, exitWith(0), true,
         AppResources::tr("后台服务正在自动重启。上次原因：") + describe(exitWith(0)), true},
        {"restarting without an exit", DaemonState::restarting(0), std::nullopt, false, std::nullopt, true,
         std::nullopt, false},
        {"signed out", DaemonState::failed("boom"), std::nullopt, false, std::nullopt, false, "boom", false},
    };
    ModelFixture f;
    auto model = f.build();
    for (const auto& c : cases) {
        // One model serves all rows, so each row must write every input or it would inherit the
        // previous one's. The state goes first, so the row's values replace whatever the state
        // report did to the other fields.
        model->noteDaemonState(c.state);
        ZentrovaModelTestPeer::daemonStartBlock(*model).set(c.block);
        ZentrovaModelTestPeer::daemonUserStopped(*model).set(c.userStopped);
        ZentrovaModelTestPeer::daemonLastExit(*model).set(c.exit);
        ZentrovaModelTestPeer::credentialsExist(*model).set(c.credentials);
        EXPECT_EQ(model->daemonProblem(), c.problem) << c.name;
        EXPECT_EQ(model->daemonNeedsAttention(), c.attention) << c.name;
    }
    // A damaged settings file needs attention on its own, unless signed out.
    model->noteDaemonState(DaemonState::running(1));
    // The last row left no start block and no exit record, and a running daemon has no problem of
    // its own. The damaged file is then the only possible cause of attention.
    ZentrovaModelTestPeer::daemonUserStopped(*model).set(false);
    ZentrovaModelTestPeer::credentialsExist(*model).set(true);
    f.home.write("settings.json", "[]");
    model->refreshSettingsHealth();
    EXPECT_TRUE(model->daemonNeedsAttention());
    ZentrovaModelTestPeer::credentialsExist(*model).set(false);
    EXPECT_FALSE(model->daemonNeedsAttention());
}

TEST(ZentrovaModelDaemonStateTest, SettingsHealth) {
    struct Case {
        std::string name;
        std::optional<std::string> content;
        bool damaged;
    };
    // Only a JSON object counts as healthy content. Valid JSON of another type, such as [] or
    // null, is damaged just like an empty or truncated file, while an absent file is fine.
    const std::vector<Case> cases{
        {"absent", std::nullopt, false},
        {"object", " {\"machineId\":\"m\"}\n", false},
        {"array", "[]", true},
        {"null", "null", true},
        {"empty", "", true},
        {"cut short", "{\"machineId\":", true},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        auto model = f.build();
        // Signed in, because a damaged file asks for no attention while signed out.
        ZentrovaModelTestPeer::credentialsExist(*model).set(true);
        int attention = 0;
        model->setOnDaemonNeedsAttention([&] { ++attention; });
        if (c.content)
            f.home.write("settings.json", *c.content);
        model->refreshSettingsHealth();
        EXPECT_EQ(model->settingsHealth().peek().kind == SettingsFileHealth::Kind::damaged, c.damaged)
            << c.name;
        EXPECT_EQ(attention, c.damaged ? 1 : 0) << c.name;
        if (c.damaged) {
            EXPECT_EQ(model->settingsHealth().peek().damage.file, f.home / "settings.json");
            EXPECT_NE(model->recentActivity().peek().front().find(
                          AppResources::tr("设置文件已损坏：后台服务不会写入它，手机可能连不上这台电脑")),
                      std::string::npos);
        }
    }

    // Transitions write their lines once; another backup beside a damaged file writes none.
    ModelFixture f;
    auto model = f.build();
    f.home.write("settings.json", "null");
    model->refreshSettingsHealth();
    model->refreshSettingsHealth();
    EXPECT_EQ(model->recentActivity().peek().size(), 1u);
    // The extra backup changes the stored damage, so the health value differs from the previous
    // one. The line count must stay at 1 regardless: a line marks the move between damaged and
    // healthy, not each change of detail.
    f.home.write("settings.corrupt.1", "x");
    model->refreshSettingsHealth();
    EXPECT_EQ(model->recentActivity().peek().size(), 1u);
    EXPECT_EQ(model->settingsHealth().peek().damage.backups,
              std::vector<fs::path>{f.home / "settings.corrupt.1"});
    // An empty object is enough to be healthy again, and the backup still lying beside it does not
    // prevent ok().
    f.home.write("settings.json", "{}");
    model->refreshSettingsHealth();
    EXPECT_EQ(model->settingsHealth().peek(), SettingsFileHealth::ok());
    EXPECT_NE(model->recentActivity().peek().front().find(AppResources::tr("设置文件已恢复正常")),
              std::string::npos);
}

TEST(ZentrovaModelDaemonStateTest, Repair) {
    {
        // Healthy: nothing happens at all.
        ModelFixture f;
        auto model = f.build();
        ZentrovaModelTestPeer::credentialsExist(*model).set(true);
        f.run([&] { return model->performSettingsRepair(); });
        EXPECT_TRUE(model->recentActivity().peek().empty());
        EXPECT_EQ(model->statusMessage().peek(), "");
        // The start block tells whether a start was tried: it stays null here, while the scopes
        // below end with noRuntime.
        EXPECT_EQ(model->daemonStartBlock().peek(), std::nullopt);
    }
    {
        // Damaged: moved aside under a new name, never deleted, and the daemon is started again.
        ModelFixture f;
        auto model = f.build();
        ZentrovaModelTestPeer::credentialsExist(*model).set(true);
        // Set so that the check further down can show the repair clearing the user's stop, which
        // would otherwise remain in force.
        ZentrovaModelTestPeer::daemonUserStopped(*model).set(true);
        f.home.write("settings.json", "{broken");
        model->refreshSettingsHealth();
        f.run([&] { return model->performSettingsRepair(); });
        EXPECT_EQ(model->statusMessage().peek(),
                  AppResources::tr("设置文件已修复：损坏的文件已改名保存，后台服务正在重启。"));
        const auto moved = filesIn(f.home.path(), "settings.damaged.");
        ASSERT_EQ(moved.size(), 1u);
        std::ifstream in(moved.front());
        // The moved file must hold exactly the bytes that were damaged, so the user can still
        // recover something from it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{broken");
        const auto& activity = model->recentActivity().peek();
        // The whole list is searched because the repair's line need not be the newest once the
        // health change and the start have been reported.
        EXPECT_TRUE(std::any_of(activity.begin(), activity.end(), [&](const std::string& line) {
            return line.find(AppResources::tr("设置文件已修复：损坏的文件改名为 %@",
                                              {moved.front().filename().string()})) != std::string::npos;
        }));
        EXPECT_EQ(model->settingsHealth().peek(), SettingsFileHealth::ok());
        EXPECT_FALSE(model->daemonUserStopped().peek());
        // The start came: with no runtime in this fixture it stops at its block.
        EXPECT_EQ(model->daemonStartBlock().peek(), DaemonStartBlock::noRuntime());
    }
    {
        // Valid again by the time the repair runs: nothing is changed, the daemon starts anyway.
        ModelFixture f;
        auto model = f.build();
        ZentrovaModelTestPeer::credentialsExist(*model).set(true);
        f.home.write("settings.json", "[]");
        model->refreshSettingsHealth();
        // Health is deliberately not refreshed after this write, so the model still holds the
        // damaged verdict and the repair has to look at the file itself.
        f.home.write("settings.json", "{}");
        f.run([&] { return model->performSettingsRepair(); });
        EXPECT_EQ(model->statusMessage().peek(), AppResources::tr("设置文件已经恢复正常，没有做任何改动。"));
        EXPECT_TRUE(filesIn(f.home.path(), "settings.damaged.").empty());
        EXPECT_EQ(model->daemonStartBlock().peek(), DaemonStartBlock::noRuntime());
    }
}

// The moved file took the server and machine id with it; the daemon restarted after the repair must
// find both again. Enabled once the model writes settings.json (persistSettings).
TEST(ZentrovaModelDaemonStateTest, RepairWritesTheDaemonsSettingsBeforeItsStart) {
    ModelFixture f;
    auto model = f.build();
    ZentrovaModelTestPeer::credentialsExist(*model).set(true);
    // The id exists only in the model, as the broken file contains none. Finding "m-1" in the new
    // file therefore proves that the model wrote it.
    ZentrovaModelTestPeer::machineID(*model).set("m-1");
    f.home.write("settings.json", "{broken");
    model->refreshSettingsHealth();
    f.run([&] { return model->performSettingsRepair(); });
    std::ifstream in(f.home / "settings.json");
    // If the file could not be opened this is an empty string, and the checks below fail and print
    // it.
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(written.find("\"machineId\""), std::string::npos) << written;
    EXPECT_NE(written.find("m-1"), std::string::npos) << written;
    EXPECT_NE(written.find("https://relay.test"), std::string::npos) << written;
}
