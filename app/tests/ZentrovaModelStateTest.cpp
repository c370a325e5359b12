// The central model's published state: change-only notification, the status title, address
// redaction, the activity log and the order of the stop at quit, in virtual time.

#include "app/Agents/AgentCLI.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/tests/ZentrovaModelTestPeer.hpp"
#include "app/tests/ZentrovaModelTestSupport.hpp"
#include "testing/UnscriptedAccountAPI.hpp"

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::testsupport;
using namespace std::chrono_literals;

namespace {

/// How often a tracked read of `read` was told of a change while `write` ran.
int notificationsOf(ZentrovaModel& model, const std::function<void()>& read,
                    const std::function<void()>& write) {
    // A scope that saw no change stays registered, so each call counts on a counter of its own.
    auto count = std::make_shared<int>(0);
    model.observation().track(read, [count] { ++*count; });
    write();
    return *count;
}

/// A local time zone for the test's duration.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

/// An account service whose revokes hang for a minute of virtual time, cancellation or not.
class HangingRevokes final : public zentrova::testing::UnscriptedAccountAPI {
public:
    Async0 logout(std::string) override {
        ++revokes;
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        for (int i = 0; i < 60; ++i) {
            try {
                co_await sleeper->sleep(1s);
            } catch (const platform::CancellationError&) {
            }
        }
    }
    platform::ManualSleeper* sleeper = nullptr;
    int revokes = 0;
};

} // namespace

TEST(ZentrovaModelStateTest, PublishedValuesNotifyOnlyWhenTheyChange) {
    ModelWorld w;
    w.onMain([&] {
        auto& m = *w.model;
        EXPECT_EQ(m.services(), ProcessServices::testRunnerProcess());
        EXPECT_EQ(ZentrovaModel::screenFromRawValue("agents"), ZentrovaModel::Screen::agents);
        EXPECT_EQ(ZentrovaModel::screenFromRawValue("Agents"), std::nullopt);

        auto screen = [&] { m.screen().get(); };
        EXPECT_EQ(notificationsOf(m, screen, [&] { m.selectScreen(ZentrovaModel::Screen::status); }), 0);
        EXPECT_EQ(notificationsOf(m, screen, [&] { m.selectScreen(ZentrovaModel::Screen::permissions); }), 1);
        EXPECT_EQ(m.panelPage().peek().page(), PanelPage::Case::permissions);

        auto error = [&] { m.errorMessage().get(); };
        EXPECT_EQ(
            notificationsOf(m, error, [&] { ZentrovaModelTestPeer::errorMessage(m).set(std::string()); }), 1);
        EXPECT_EQ(
            notificationsOf(m, error, [&] { ZentrovaModelTestPeer::errorMessage(m).set(std::string()); }), 0);
        EXPECT_EQ(notificationsOf(m, error, [&] { m.clearError(); }), 1);

        // Outside an isolated data home the test hook does nothing.
        ZentrovaModelTestPeer::panelPage(m).set(PanelPage());
        for (const char* page : {"settings", "sendfiles", "SendFiles", "permissions"})
            m.applyQAHook(page);
        EXPECT_EQ(m.panelPage().peek().page(), PanelPage::Case::home);

        EXPECT_FALSE(m.menuBarComputerName().empty());
    });
}

TEST(ZentrovaModelStateTest, StatusTitleFollowsPairingAndTheDaemon) {
    struct Case {
        bool paired;
        DaemonState state;
        const char* title;
    };
    const std::vector<Case> cases{
        {false, DaemonState::running(1), "尚未绑定手机"},
        {true, DaemonState::running(1), "已绑定 · 在线"},
        {true, DaemonState::external(1), "已绑定 · 在线"},
        {true, DaemonState::restarting(1), "已绑定 · 正在重新连接…"},
        {true, DaemonState::starting(), "已绑定 · 正在重新连接…"},
        {true, DaemonState::disconnected(), "已绑定 · 正在重新连接…"},
        {true, DaemonState::failed("x"), "已绑定 · 服务离线"},
        {true, DaemonState::stopped(), "已绑定 · 服务离线"},
        {true, DaemonState::stopping(), "已绑定 · 服务离线"},
    };
    ModelWorld w;
    w.onMain([&] {
        for (const auto& c : cases) {
            ZentrovaModelTestPeer::credentialsExist(*w.model).set(c.paired);
            ZentrovaModelTestPeer::daemonState(*w.model).set(c.state);
            EXPECT_EQ(w.model->statusTitle(), AppResources::tr(c.title)) << c.state;
        }
    });
}

TEST(ZentrovaModelStateTest, RedactionReplacesServerAddressesOnly) {
    const std::string s = AppResources::tr("服务器");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"连接 https://relay.example.com/v1?a=1 失败，localhost:3000 无响应",
         "连接 " + s + " 失败，" + s + " 无响应"},
        {"HTTPS://RELAY.EXAMPLE.COM/X and LOCALHOST", s + " and " + s},
        {"访问localhost:3000失败", "访问" + s + "失败"},
        // A URL runs to the next white space: no character of it is let through.
        {"打开 https://a.com/x失败", "打开 " + s},
        {"https://relay.example.org/v1/sessions?sid=abc|token=s3cr3t 已断开", s + " 已断开"},
        {"GET https://relay.example.org/a^b{c}\\d\"e\tnext", "GET " + s + "\tnext"},
        {"wss://relay.example.org/会话/令牌\n第二行", s + "\n第二行"},
        {"见 https://a.com/x\u3000之后", "见 " + s + "\u3000之后"},
        {"api.zentrova.top:443 超时，备用 mirror.cn", s + " 超时，备用 " + s},
        {"127.0.0.1:8080 与 127.0.0.2", s + " 与 127.0.0.2"},
        {"example.community 与 a_b 不是地址", "example.community 与 a_b 不是地址"},
        {"没有地址", "没有地址"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ZentrovaModel::redactingAddresses(text), expected) << text;
}

// The agents' guide pages, which the interface itself links to, stay whole in a line that names one
// (the link nothing could open), so the user can reach the page; with anything after them, or any
// other address beside them, the rest is still withheld.
TEST(ZentrovaModelStateTest, RedactionKeepsTheGuidePagesTheInterfaceLinksTo) {
    const std::string s = AppResources::tr("服务器");
    const std::string codex = *AgentCLIs::guideURL(AgentCLI::codex);
    const std::string claude = *AgentCLIs::guideURL(AgentCLI::claude);
    const std::string unopened = AppResources::tr("没能打开网页（找不到 xdg-open）。网页在：%@", {codex});
    const std::vector<std::pair<std::string, std::string>> cases{
        {unopened, unopened},
        {AppResources::tr("没能打开网页（找不到 xdg-open）。网页在：%@", {claude}),
         AppResources::tr("没能打开网页（找不到 xdg-open）。网页在：%@", {claude})},
        {codex + "?token=s3cr3t", s},
        {codex + "/../x 失败", s + " 失败"},
        {"https://relay.example.com/v1 " + codex, s + " " + codex},
        {"http://relay.example.com/?next=" + codex, s},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ZentrovaModel::redactingAddresses(text), expected) << text;
}

TEST(ZentrovaModelStateTest, TheActivityLogKeepsTheEightNewestLinesWithLocalTime) {
    TimeZone zone("UTC");
    ModelWorld w;
    w.onMain([&] {
        for (int i = 1; i <= 9; ++i) {
            w.model->appendActivity("第 " + std::to_string(i) + " 行 localhost:80");
            w.clock->advance(1s);
        }
    });
    const auto& lines = w.model->recentActivity().peek();
    ASSERT_EQ(lines.size(), 8u);
    // The manual clock starts at 22:13:20 UTC.
    EXPECT_EQ(lines.front(), "22:13:28 · 第 9 行 " + AppResources::tr("服务器"));
    EXPECT_EQ(lines.back(), "22:13:21 · 第 2 行 " + AppResources::tr("服务器"));
}

TEST(ZentrovaModelStateTest, QuitWaitsForAHungSignOutAtMostTheSettleTimeThenStopsTheDaemon) {
    struct Quit {
        explicit Quit(std::shared_ptr<kit::AccountAPI> api = nullptr)
            : world(std::move(api), *platform::Url::parse("http://127.0.0.1:1"),
                    [this](ZentrovaModelParts& parts) {
                        parts.terminationStopper = [this]() -> platform::Async<void> {
                            events.emplace_back("daemon stopped", elapsed());
                            co_return;
                        };
                    }) {}
        std::chrono::milliseconds elapsed() const {
            return std::chrono::duration_cast<std::chrono::milliseconds>(world.clock->monotonicNow() - start);
        }
        void quit() {
            start = world.clock->monotonicNow();
            world.onMain([this] {
                world.model->stopForApplicationTermination(
                    5s, 10s, [this] { events.emplace_back("answered", elapsed()); });
            });
        }
        std::vector<std::pair<std::string, std::chrono::milliseconds>> events;
        platform::Clock::MonotonicTime start;
        ModelWorld world;
    };

    // A sign-out whose token revoke hangs keeps the teardown pending past every deadline.
    auto api = std::make_shared<HangingRevokes>();
    Quit hung(api);
    api->sleeper = hung.world.sleeper.get();
    hung.world.put("access.key",
                   R"({"token":"tok-1","secret":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})");
    hung.world.onMain([&] {
        hung.world.model->loadCredentials();
        hung.world.model->signOutThisMac(true);
    });
    hung.world.advance(1s);
    ASSERT_EQ(api->revokes, 1);
    hung.quit();
    hung.world.advance(9800ms);
    EXPECT_TRUE(hung.events.empty());
    hung.world.advance(300ms);
    ASSERT_EQ(hung.events.size(), 2u);
    EXPECT_EQ(hung.events[0].first, "daemon stopped");
    EXPECT_GE(hung.events[0].second, 10s);
    EXPECT_LE(hung.events[0].second, 10100ms);
    EXPECT_EQ(hung.events[1].first, "answered");

    // With nothing pending (and no mirror, MCP server or phone inbox) the daemon is stopped at once.
    Quit idle;
    idle.quit();
    using Event = std::pair<std::string, std::chrono::milliseconds>;
    EXPECT_EQ(idle.events, (std::vector<Event>{{"daemon stopped", 0ms}, {"answered", 0ms}}));
    EXPECT_FALSE(idle.world.model->daemonOwned().peek());
}
