// The update check: the release feed read as tables (items, channels, entities, what is no feed), the
// newest allowed newer release, and the production updater against the local relay's feed in virtual
// time, its offer shown on the recording notification server of a private session bus.

#include "app/Update/AppUpdater.hpp"

#include "app/Update/AppUpdateConfig.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeDesktopBus.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace app_updater_test {

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono_literals;

std::string updateFeedOf(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss "
           "version=\"2.0\"><channel><title>Zentrova</title>" +
           items + "</channel></rss>\n";
}

/// Sets an environment variable for the scope and restores it after.
struct UpdaterScopedVariable {
    UpdaterScopedVariable(const char* name, const std::string& value)
        : name(name) {
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~UpdaterScopedVariable() {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> previous;
};

std::size_t feedRequests(const zentrova::testing::LocalRelay& relay) {
    const auto journal = relay.journal();
    std::size_t count = 0;
    for (auto at = journal.find("\"path\":\"/mac/appcast.xml\""); at != std::string::npos;
         at = journal.find("\"path\":\"/mac/appcast.xml\"", at + 1))
        ++count;
    return count;
}

void setUpdateFeed(const zentrova::testing::LocalRelay& relay, const std::string& body) {
    ASSERT_EQ(relay.request("POST", "/__relay/update-feed", body).status, 200) << body;
}

TEST(AppUpdaterTest, TheFeedIsReadItemByItem) {
    const auto releases = AppUpdateFeed::parse(
        updateFeedOf("<item><title>Zentrova 1.2.0</title><version> 1.2.0 "
                     "</version><link>https://example.invalid/a?x=1&amp;y=2</link></item>"
                     "<item>\n<title>Beta &lt;two&gt; &#x4E2D;&#25991;</title>\n<version>1.3.0</version>\n"
                     "<releaseChannel>beta</releaseChannel>\n</item>"
                     "<item><title>no version</title></item>"
                     "<item><version>0.9</version><releaseChannel/></item>"
                     "<items><version>5.0</version></items>"
                     "<item\n><version>0.8</version></item>"));
    ASSERT_TRUE(releases);
    const std::vector<AppUpdateRelease> expected{
        {"1.2.0", "", "Zentrova 1.2.0", "https://example.invalid/a?x=1&y=2"},
        {"1.3.0", "beta", "Beta <two> 中文", ""},
        {"0.9", "", "", ""},
        {"0.8", "", "", ""},
    };
    EXPECT_EQ(*releases, expected);
    EXPECT_EQ(AppUpdateFeed::parse(updateFeedOf("")), std::vector<AppUpdateRelease>{});

    const std::vector<std::pair<const char*, std::string>> unreadable{
        {"no RSS document", "<feed><item><version>1.0</version></item></feed>"},
        {"an RSS document that does not end", "<rss version=\"2.0\"><item><version>1.0</version></item>"},
        {"an item that does not end", updateFeedOf("<item><version>1.0</version>")},
        {"an element that does not end", updateFeedOf("<item><version>1.0</item>")},
        {"an unknown entity", updateFeedOf("<item><version>1.0</version><title>&nbsp;</title></item>")},
        {"a reference to a surrogate", updateFeedOf("<item><version>1.0&#xD800;</version></item>")},
        {"text that is not UTF-8", updateFeedOf("<item><version>1.0</version><title>\xff</title></item>")},
        {"a feed past the limit", updateFeedOf(std::string(AppUpdateFeed::maxBytes, ' '))},
    };
    for (const auto& [what, text] : unreadable)
        EXPECT_FALSE(AppUpdateFeed::parse(text)) << what;
}

TEST(AppUpdaterTest, TheOfferIsTheNewestNewerReleaseOfAnAllowedChannel) {
    const std::vector<AppUpdateRelease> releases{{"1.9", "", "", ""},          {"1.10", "", "", ""},
                                                 {"1.10.0", "", "second", ""}, {"2.0", "beta", "", ""},
                                                 {"3.0", "nightly", "", ""},   {"1.2.x", "", "", ""}};
    const struct {
        const char* current;
        std::set<std::string> channels;
        std::optional<std::string> offered;
    } cases[] = {
        {"1.2", {}, "1.10"},        // numbers, not text: 1.10 is newer than 1.9
        {"1.2", {"beta"}, "2.0"},   // beta only when the channel is allowed
        {"1.10", {}, std::nullopt}, // the running version is not offered, nor 1.10.0 beside it
        {"1.10", {"beta"}, "2.0"},  {"2.0.0", {"beta"}, std::nullopt}, {"", {}, "1.10"},
    };
    for (const auto& c : cases) {
        const auto offer = AppUpdateFeed::newestOffer(releases, c.channels, c.current);
        EXPECT_EQ(offer ? std::optional(offer->version) : std::nullopt, c.offered) << c.current;
        if (offer && offer->version == "1.10") {
            EXPECT_EQ(offer->title, "") << "the first of equal versions";
        }
    }
    EXPECT_FALSE(AppUpdateFeed::newestOffer({}, {"beta"}, "1.0"));
}

TEST(AppUpdaterTest, ChecksTheRelaysFeedDailyAndShowsTheOfferOnce) {
    zentrova::testing::LocalRelay relay;
    zentrova::testing::FakeDesktopBus desktop;
    UpdaterScopedVariable server("ZENTROVA_SERVER", relay.baseURL());
    UpdaterScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", desktop.address());
    setUpdateFeed(relay, R"({"releases":[{"version":"0.0.1"},{"version":"999.0","channel":"beta"}]})");

    platform::MainQueue queue;
    platform::ManualClock clock;
    platform::ManualSleeper sleeper{clock};
    platform::InMemoryDefaultsStore defaults;
    auto configuration = AppUpdater::productionConfiguration(defaults, sleeper);
    configuration.sleeper = &sleeper;
    configuration.checkInTestProcess = true;
    auto updater = AppUpdater::make(queue.executor(), std::move(configuration));
    updater->start();
    updater->start(); // a second start changes nothing

    // The first check runs at once: nothing newer on the stable channel.
    ASSERT_TRUE(zentrova::testing::eventually(
        queue, [&] { return feedRequests(relay) == 1 && sleeper.sleeperCount() == 1; }));
    EXPECT_TRUE(desktop.notifications().empty());
    EXPECT_EQ(sleeper.requested(), std::vector<std::chrono::nanoseconds>{AppUpdater::checkInterval});

    // A day later the user is on beta: the beta release is offered.
    defaults.set(AppUpdateConfig::channelKey, platform::DefaultsValue(std::string("beta")));
    sleeper.advance(AppUpdater::checkInterval - 1s);
    queue.drain();
    EXPECT_EQ(feedRequests(relay), 1u);
    sleeper.advance(1s);
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return !desktop.notifications().empty(); }));
    auto seen = desktop.notifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].appName, "Zentrova");
    EXPECT_EQ(seen[0].title, AppUpdater::offerTitle());
    EXPECT_EQ(seen[0].body, AppUpdater::offerBody({"999.0", "beta", "", ""}));
    EXPECT_NE(seen[0].body.find("999.0"), std::string::npos);

    // The same release the next day is not offered again; a newer one is.
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 1; }));
    sleeper.advance(AppUpdater::checkInterval);
    ASSERT_TRUE(zentrova::testing::eventually(
        queue, [&] { return feedRequests(relay) == 3 && sleeper.sleeperCount() == 1; }));
    EXPECT_EQ(desktop.notifications().size(), 1u);
    setUpdateFeed(relay, R"({"releases":[{"version":"1000.1"}]})");
    sleeper.advance(AppUpdater::checkInterval);
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return desktop.notifications().size() == 2; }));
    EXPECT_EQ(desktop.notifications()[1].body, AppUpdater::offerBody({"1000.1", "", "", ""}));

    // A feed that fails or does not read offers nothing and the checks go on.
    ASSERT_TRUE(zentrova::testing::eventually(queue, [&] { return sleeper.sleeperCount() == 1; }));
    setUpdateFeed(relay, R"({"xml":"<rss><item><version>2000</version>"})");
    sleeper.advance(AppUpdater::checkInterval);
    ASSERT_TRUE(zentrova::testing::eventually(
        queue, [&] { return feedRequests(relay) == 5 && sleeper.sleeperCount() == 1; }));
    relay.addFault(R"({"match":{"path":"/mac/appcast.xml"},"status":503})");
    sleeper.advance(AppUpdater::checkInterval);
    ASSERT_TRUE(zentrova::testing::eventually(
        queue, [&] { return feedRequests(relay) == 6 && sleeper.sleeperCount() == 1; }));
    EXPECT_EQ(desktop.notifications().size(), 2u);
    EXPECT_TRUE(updater->isRunning());

    updater->stop();
    queue.drain();
    EXPECT_FALSE(updater->isRunning());
    EXPECT_EQ(sleeper.sleeperCount(), 0u);
}

TEST(AppUpdaterTest, ATestProcessNeverChecksByItself) {
    platform::MainQueue queue;
    int fetches = 0;
    AppUpdater::Configuration c;
    c.feedURL = [] { return std::string("http://127.0.0.1:1/mac/appcast.xml"); };
    c.fetch = [&](std::string) -> platform::Async<std::string> {
        ++fetches;
        co_return std::string();
    };
    c.sleeper = &platform::SystemSleeper::shared();
    auto updater = AppUpdater::make(queue.executor(), std::move(c));
    updater->start();
    queue.drain();
    EXPECT_FALSE(updater->isRunning());
    EXPECT_EQ(fetches, 0);
}

} // namespace app_updater_test
