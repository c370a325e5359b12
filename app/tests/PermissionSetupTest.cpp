// The one-click setup: the planner's steps and their order, the executor over recording actions, and
// the live actions of this platform (nothing to ask for; the login item becomes the autostart entry).

#include "app/System/PermissionSetup.hpp"

#include "app/System/FileAccessAuthorization.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace permission_setup_test {

using namespace zentrova;
using namespace zentrova::app;
using State = PermissionState;
using Step = PermissionSetupStep;
using K = PermissionSetupStep::Kind;

namespace {

PermissionItem item(const char* id, State state, std::vector<PermissionSubitem> subitems = {}) {
    PermissionItem i;
    i.id = id;
    i.state = state;
    i.subitems = std::move(subitems);
    return i;
}

PermissionSubitem target(std::optional<std::string> bundle, State state, bool requestable) {
    return {"t", "T", state, std::move(bundle), requestable};
}

void run(const PermissionSetupExecutor& executor, std::vector<Step> steps) {
    platform::runToCompletion(platform::MainQueue::shared(),
                              [&]() -> platform::Async<void> { co_await executor.run(steps); });
}

} // namespace

TEST(PermissionSetupTest, ThePlannerOrdersThePendingSteps) {
    const struct {
        const char* name;
        PermissionSnapshot snapshot;
        std::vector<Step> steps;
    } cases[] = {
        {"empty", {}, {}},
        {"all in force",
         {{item("fullDiskAccess", State::notNeeded), item("accessibility", State::granted),
           item("automation", State::notNeeded), item("notifications", State::granted),
           item("loginItem", State::granted)}},
         {}},
        {"everything pending, in the fixed order",
         {{item("loginItem", State::optional), item("notifications", State::unknown),
           item("automation", State::denied, {target("com.apple.Terminal", State::denied, true)}),
           item("accessibility", State::optional), item("fullDiskAccess", State::denied)}},
         {Step::of(K::fullDiskAccessSettings), Step::of(K::accessibilityPrompt),
          Step::appleEvents("com.apple.Terminal"), Step::of(K::notificationsPrompt),
          Step::of(K::loginItemPrompt)}},
        {"requestable targets first, one settings step after",
         {{item(
             "automation", State::denied,
             {target("com.apple.Terminal", State::denied, true), target(std::nullopt, State::unknown, true),
              target("com.googlecode.iterm2", State::optional, true), target("x", State::denied, false)})}},
         {Step::appleEvents("com.apple.Terminal"), Step::appleEvents("com.googlecode.iterm2"),
          Step::of(K::automationSettings)}},
        {"automation pending without subitems", {{item("automation", State::denied)}}, {}},
        {"automation with only granted targets",
         {{item("automation", State::unknown,
                {target("a", State::granted, true), target("b", State::notNeeded, true)})}},
         {}},
        {"an automation item in force plans nothing",
         {{item("automation", State::notNeeded, {target("a", State::denied, true)})}},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PermissionSetupPlanner::steps(c.snapshot), c.steps) << c.name;
}

TEST(PermissionSetupTest, TheExecutorPerformsEveryStepInOrder) {
    std::vector<std::string> calls;
    PermissionSetupActions actions;
    actions.requestAccessibility = [&] { calls.push_back("accessibility"); };
    actions.requestAppleEvents = [&](const std::string& id) -> std::optional<std::int32_t> {
        calls.push_back("appleEvents " + id);
        return -1743;
    };
    actions.openAutomationSettings = [&] { calls.push_back("automation"); };
    actions.openFullDiskAccess = [&] { calls.push_back("fullDisk"); };
    actions.requestNotifications = [&]() -> platform::Async<void> {
        calls.push_back("notifications");
        co_return;
    };
    actions.registerLoginItem = [&]() -> platform::Async<LoginItemStatus> {
        calls.push_back("loginItem");
        co_return LoginItemStatus::unavailable("refused");
    };
    const PermissionSetupExecutor executor{actions};
    run(executor, {});
    EXPECT_TRUE(calls.empty());
    run(executor, {Step::of(K::loginItemPrompt), Step::appleEvents("a"), Step::of(K::fullDiskAccessSettings),
                   Step::of(K::notificationsPrompt), Step::of(K::automationSettings),
                   Step::of(K::accessibilityPrompt), Step::appleEvents("b")});
    EXPECT_EQ(calls, (std::vector<std::string>{"loginItem", "appleEvents a", "fullDisk", "notifications",
                                               "automation", "accessibility", "appleEvents b"}));
}

TEST(PermissionSetupTest, TheLiveActionsAskNothingAndRegisterTheAutostartEntry) {
    zentrova::testing::TempDir dir("setup-live");
    auto manager = std::make_shared<LoginItemManager>(dir / "autostart", "/usr/bin/zentrova");
    const auto actions = PermissionSetupActions::live(manager);
    EXPECT_EQ(actions.requestAppleEvents("com.apple.Terminal"), std::nullopt);
    EXPECT_FALSE(FileAccessAuthorization::openSettingsPane(FileAccessAuthorization::fullDiskSettingsURL));
    run(PermissionSetupExecutor{actions},
        {Step::of(K::fullDiskAccessSettings), Step::of(K::accessibilityPrompt),
         Step::of(K::automationSettings), Step::of(K::notificationsPrompt), Step::of(K::loginItemPrompt)});
    EXPECT_TRUE(std::filesystem::exists(dir / "autostart" / "zentrova.desktop"));
}

} // namespace permission_setup_test
