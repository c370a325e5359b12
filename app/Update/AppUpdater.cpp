// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Update/AppUpdater.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Update/AppUpdateConfig.hpp"
#include "domain/TestNetworkIsolation.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Endpoints/ServerEndpoints.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/DesktopNotifier.hpp"
#include "platform/Log.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "zentrova/Version.hpp"

#include <stdexcept>

namespace zentrova::app {

using platform::Async;

namespace {

const platform::Logger& updateLog() {
    static const platform::Logger log(platform::logSubsystem, "update");
    return log;
}

} // namespace

// The constructor is private, so a plain new is used where std::make_shared could not reach it.
// Shared ownership is required because start() takes a weak_from_this() for its loop.
std::shared_ptr<AppUpdater> AppUpdater::make(platform::Executor main, Configuration configuration) {
    return std::shared_ptr<AppUpdater>(new AppUpdater(std::move(main), std::move(configuration)));
}

AppUpdater::AppUpdater(platform::Executor main, Configuration configuration)
    : main_(std::move(main))
    , config_(std::move(configuration)) {
    // The poll loop uses the sleeper without checking it, so a missing one is refused here instead
    // of failing at the first wait.
    if (config_.sleeper == nullptr)
        throw std::invalid_argument("AppUpdater: no sleeper");
}

AppUpdater::~AppUpdater() {
    // Between checks the loop holds no strong reference, so the updater can go away while the task
    // still sleeps. Cancelling ends that wait early.
    pollTask_.cancel();
}

AppUpdater::Configuration AppUpdater::productionConfiguration(platform::DefaultsStore& defaults,
                                                              platform::Sleeper& sleeper) {
    Configuration c;
    c.sleeper = &sleeper;
    c.feedURL = [] { return kit::ServerEndpoints::macAppcastURL().string(); };
    c.allowedChannels = [&defaults] {
        return AppUpdateConfig::updateFeedChannels(AppUpdateConfig::channel(defaults));
    };
    c.currentVersion = versionString;
    // The fetch closure owns the session and shares it between checks; it lives as long as a copy
    // of the closure does.
    auto session = std::make_shared<platform::SystemHttpSession>();
    c.fetch = [session](std::string url) { return fetchFeed(std::move(url), session); };
    auto notifier = std::make_shared<platform::DesktopNotifier>("Zentrova");
    c.offer = [notifier](const AppUpdateRelease& release) {
        notifier->post(notificationIdentifier, offerTitle(), offerBody(release));
    };
    return c;
}

void AppUpdater::start() {
    platform::MainQueue::assertCurrent(main_);
    if (pollTask_.isValid() || (domain::TestNetworkIsolation::isTestProcess() && !config_.checkInTestProcess))
        return;
    // The loop holds the updater weakly so that polling alone does not keep it alive. Sleeper and
    // interval are copied out because they are used after the strong reference has been dropped.
    std::weak_ptr<AppUpdater> weak = weak_from_this();
    platform::Sleeper* sleeper = config_.sleeper;
    const auto interval = config_.interval;
    // Marks the loop as belonging to this start. After start, stop, start the counter has gone
    // from 0 to 1: a first loop that still wakes compares its 0 with 1 and ends, leaving only the
    // second one polling.
    const auto generation = generation_;
    pollTask_ = platform::Runtime::spawn(main_, [weak, sleeper, interval, generation]() -> Async<void> {
        for (;;) {
            {
                // The strong reference ends with this block, before the sleep. Held any longer, it
                // would keep the updater alive through a whole interval.
                auto self = weak.lock();
                if (!self || self->generation_ != generation)
                    co_return;
                // Held through the check; `stop()` cancels it at its next suspension.
                auto checking = self->checkNow();
                co_await std::move(checking);
            }
            auto sleeping = sleeper->sleepUnlessCancelled(interval);
            // False means the wait was cancelled, and the loop ends without another check.
            if (!co_await std::move(sleeping))
                co_return;
        }
    });
}

void AppUpdater::stop() {
    platform::MainQueue::assertCurrent(main_);
    ++generation_;
    pollTask_.cancel();
    pollTask_ = {};
}

// Address, channels and fetch come from the configuration's callbacks; without an address or a
// fetch the check quietly gives nothing. Failures to fetch or parse are logged and also give
// nothing, so the poll loop goes on to its next wait.
Async<std::optional<AppUpdateRelease>> AppUpdater::checkNow() {
    platform::MainQueue::assertCurrent(main_);
    const std::string url = config_.feedURL ? config_.feedURL() : std::string();
    if (url.empty() || !config_.fetch)
        co_return std::nullopt;
    std::optional<std::string> body;
    try {
        auto fetching = config_.fetch(url);
        body = co_await std::move(fetching);
    } catch (const platform::CancellationError&) {
        // Passed on so that stopping the updater ends the loop; the handler below would log it as
        // a failed fetch and let polling go on.
        throw;
    } catch (const std::exception& error) {
        updateLog().notice(std::string("the release feed could not be fetched: ") + error.what());
        co_return std::nullopt;
    }
    const auto releases = AppUpdateFeed::parse(*body);
    if (!releases) {
        updateLog().notice("the release feed is not readable");
        co_return std::nullopt;
    }
    const auto channels = config_.allowedChannels ? config_.allowedChannels() : std::set<std::string>{};
    auto offer = AppUpdateFeed::newestOffer(*releases, channels, config_.currentVersion);
    // An empty optional equals no string, so the first offer passes. With 1.4.0 remembered,
    // finding 1.4.0 again gives nothing while 1.5.0 is offered. The memory is this object's alone,
    // so a new updater offers the version again.
    if (!offer || offeredVersion_ == offer->version)
        co_return std::nullopt;
    offeredVersion_ = offer->version;
    if (config_.offer)
        config_.offer(*offer);
    co_return offer;
}

std::string AppUpdater::offerTitle() {
    return AppResources::tr("Zentrova 有新版本");
}

std::string AppUpdater::offerBody(const AppUpdateRelease& release) {
    return AppResources::tr("Zentrova %@ 已发布，请用系统的软件包管理器更新。", {release.version});
}

// Both parameters are taken by value so that the coroutine owns them across its suspension.
Async<std::string> AppUpdater::fetchFeed(std::string url, std::shared_ptr<platform::HttpSession> session) {
    const auto parsed = platform::Url::parse(url);
    if (!parsed)
        throw std::runtime_error("the feed address is not a URL");
    auto request = kit::PeltoAPI::exchangeRequest("GET", *parsed, std::chrono::seconds(30));
    request.headers.set("Accept", "application/rss+xml, application/xml, text/xml");
    // The same limit the parser applies, so a body too large to parse is not accepted in the first
    // place.
    request.maxResponseBytes = AppUpdateFeed::maxBytes;
    auto exchanging = kit::PeltoAPI::exchange(std::move(request), std::move(session));
    auto response = co_await std::move(exchanging);
    // Thrown errors reach checkNow(), which logs their text and offers nothing.
    if (response.status < 200 || response.status > 299)
        throw std::runtime_error("the feed answered HTTP " + std::to_string(response.status));
    co_return std::move(response.body);
}

} // namespace zentrova::app
