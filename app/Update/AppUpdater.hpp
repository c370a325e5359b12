#pragma once
// The application's own update check: once at its start and then once a day it reads the release
// feed at the relay, picks the newest release of an allowed channel that is newer than this build and
// offers it as a desktop notification. Installing stays with the system's package manager. A feed
// that cannot be fetched or read offers nothing and is tried again at the next check. Confined to the
// main queue.

#include "app/Update/AppUpdateFeed.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace zentrova::platform {
class DefaultsStore;
class HttpSession;
} // namespace zentrova::platform

namespace zentrova::app {

class AppUpdater final : public std::enable_shared_from_this<AppUpdater> {
public:
    static constexpr std::chrono::seconds checkInterval{86400};
    /// The notification's identifier: a later offer replaces the earlier one.
    static constexpr const char* notificationIdentifier = "zentrova.update";

    struct Configuration {
        /// The feed's address, asked at every check.
        std::function<std::string()> feedURL;
        /// The channels allowed besides the default one, asked at every check.
        std::function<std::set<std::string>()> allowedChannels;
        /// This build's version.
        std::string currentVersion;
        /// The feed's body; throws when it cannot be had.
        std::function<platform::Async<std::string>(std::string url)> fetch;
        /// Shows the offer (main queue).
        std::function<void(const AppUpdateRelease&)> offer;
        std::chrono::nanoseconds interval = checkInterval;
        /// The waits between checks. Required.
        platform::Sleeper* sleeper = nullptr;
        /// A test process never checks by itself unless its test says so.
        bool checkInTestProcess = false;
    };

    /// Throws `std::invalid_argument` without the configuration's sleeper.
    static std::shared_ptr<AppUpdater> make(platform::Executor main, Configuration configuration);
    /// The production configuration: the relay's feed (`ServerEndpoints::macAppcastURL`), the channel
    /// of `defaults`, this build's version, an HTTP fetch with a 30 s idle limit and the desktop
    /// notifier of the session bus. `defaults` outlives the updater.
    /// `sleeper` paces the checks and outlives the updater.
    static Configuration productionConfiguration(platform::DefaultsStore& defaults,
                                                 platform::Sleeper& sleeper);
    static std::shared_ptr<AppUpdater> production(platform::Executor main, platform::DefaultsStore& defaults,
                                                  platform::Sleeper& sleeper) {
        return make(std::move(main), productionConfiguration(defaults, sleeper));
    }
    ~AppUpdater();

    /// Checks now and then every interval. Does nothing when running already, or in a test process
    /// unless `checkInTestProcess`.
    void start();
    void stop();
    bool isRunning() const { return pollTask_.isValid(); }

    /// One check: the release offered, if any. A release offered before is not offered again.
    platform::Async<std::optional<AppUpdateRelease>> checkNow();

    /// The notification's title and body for `release`.
    static std::string offerTitle();
    static std::string offerBody(const AppUpdateRelease& release);
    /// GET `url` through `session`: the body of a 2xx answer of at most `AppUpdateFeed::maxBytes`.
    static platform::Async<std::string> fetchFeed(std::string url,
                                                  std::shared_ptr<platform::HttpSession> session);

private:
    AppUpdater(platform::Executor main, Configuration configuration);

    platform::Executor main_;
    Configuration config_;
    platform::TaskHandle pollTask_;
    std::optional<std::string> offeredVersion_;
    std::uint64_t generation_ = 0;
};

} // namespace zentrova::app
