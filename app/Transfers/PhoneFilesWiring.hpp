#pragma once
// Builds the two phone-file controllers with their production collaborators, for the central model
// to call once while it builds its object graph: the inbox controller starts polling at once, the
// send controller waits for the user.

#include "app/Transfers/PhoneFileSendController.hpp"
#include "app/Transfers/PhoneInboxController.hpp"
#include "app/Transfers/ThrottledList.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::platform {
class Clock;
class HttpSession;
} // namespace zentrova::platform

namespace zentrova::app {

class AccountKeyMemo;

struct PhoneFilesWiring {
    struct Inputs {
        platform::Executor main;
        /// Required: the pool the uploads run on and the inbox poll's waits.
        std::optional<platform::Executor> pool;
        /// Required: the inbox poll's and the file sends' waits, held by the sends' relay clients.
        std::shared_ptr<platform::Sleeper> sleeper;
        /// Required: the clock of the file sends' upload deadlines (the application's boot-time
        /// clock); their retries pause on `sleeper`. Both must outlive the controllers.
        const platform::Clock* transferClock = nullptr;
        /// The home data directory ("daemon.state.json", the daemon's identity, the first fallback inbox).
        std::filesystem::path homeDataDirectory;
        platform::Url serverURL;
        std::shared_ptr<platform::DefaultsStore> defaults;
        /// The terminal mirror's project choices and their agents; empty without a mirror. Main thread.
        std::function<std::vector<std::string>()> projectChoices;
        std::function<std::map<std::string, std::string>()> knownProjectAgents;
        /// The working directories of the live agent sessions; any thread (it is throttled here).
        std::function<std::vector<std::string>()> liveSessionDirectories;
        std::shared_ptr<ui::FileOpenPanel> openPanel;
        std::shared_ptr<platform::DesktopOpening> opener;
        /// Announces new inbox files; a SystemPhoneFileNotifier that stays silent in a test process
        /// when absent.
        std::shared_ptr<const PhoneFileNotifying> notifier;
        /// Required: the application's relay session, which the file sender's relay clients use.
        std::shared_ptr<platform::HttpSession> relaySession;
        /// The account's content-key memo the sender's context reads share; derived afresh without one.
        std::shared_ptr<AccountKeyMemo> accountKeys;
    };

    struct Controllers {
        std::shared_ptr<PhoneFileSendController> sender;
        std::shared_ptr<PhoneInboxController> inbox;
        std::shared_ptr<ThrottledList> backgroundProjects;
    };

    static constexpr std::chrono::seconds pollInterval{8};
    static constexpr std::chrono::seconds backgroundLifetime{60};
    static constexpr std::chrono::seconds daemonTimeout{3};

    /// The two fallback inbox roots: "inbox" in the home data directory, then the terminal bridge's.
    static std::vector<std::string> fallbackRoots(const std::filesystem::path& homeDataDirectory);
    /// Throws `std::invalid_argument` without the inputs' pool, sleeper or transfer clock.
    static Controllers make(Inputs inputs);
};

} // namespace zentrova::app
