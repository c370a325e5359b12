#pragma once
// How the central model builds its usage collector once: the adapters and quota probes in their order
// and their switches, the store writer, the built-in and refreshed prices, the functions that connect
// the collector to the model (held weakly), and the restart after the computer wakes.

#include "app/Usage/UsageCollector.hpp"
#include "app/Usage/UsageStoreWriter.hpp"
#include "platform/NotificationCenter.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::platform {
class DefaultsStore;
class HttpSession;
class LogindWakeNotice;
} // namespace zentrova::platform

namespace zentrova::store {
class KXStoreProvider;
} // namespace zentrova::store

namespace zentrova::app {

class AccountKeyMemo;

class CCUsageRunner;
class CCUsageReportRunning;
class DshLogReading;
class UsageCollectorWiringHost;

struct UsageCollectorWiring {
    /// The name of the notification posted when the computer has woken from sleep.
    static constexpr const char* didWakeNotification = "zentrova.power.didWake";
    static constexpr const char* experimentalAdaptersKey = "usageExperimentalAdapters";
    /// The public price list's address when the "usagePriceListURL" default names none.
    static constexpr const char* priceListURLKey = "usagePriceListURL";
    static constexpr const char* defaultPriceListURL =
        "https://raw.githubusercontent.com/BerriAI/litellm/main/model_prices_and_context_window.json";

    struct Options {
        /// The main queue's executor.
        platform::Executor executor;
        /// Where the wake notification arrives; the default centre when null.
        platform::NotificationCenter* notifications = nullptr;
        /// Required: the application's relay session, which the usage uploads use.
        std::shared_ptr<platform::HttpSession> httpSession;
        /// The application's whole process environment.
        std::map<std::string, std::string> processEnvironment;
        std::shared_ptr<UsagePendingWithdrawals> pendingWithdrawals;
        /// Required: the collector's clock and sleeper (both must outlive it; the sleeper is held by
        /// the uploads' relay clients as well), and the process's store provider, whose account
        /// database the usage rows and switches are kept in.
        const platform::Clock* clock = nullptr;
        std::shared_ptr<platform::Sleeper> sleeper;
        const store::KXStoreProvider* storeProvider = nullptr;
        /// The account's content-key memo the collector's context reads share; derived afresh without one.
        std::shared_ptr<AccountKeyMemo> accountKeys;
    };

    struct Parts {
        std::shared_ptr<UsageCollector> collector;
        std::optional<UsageStoreWriter> storeWriter;
        platform::NotificationCenter::Token wakeObserver;
        /// Posts the wake notification when the login manager reports a wake; none under tests.
        std::shared_ptr<platform::LogindWakeNotice> wakeNotice;
    };

    /// A stored Boolean decides; anything else reads on.
    static bool switchValue(const platform::DefaultsStore& defaults, const std::string& key);
    /// The adapters after Claude Code: Codex and Kimi Code, then OpenCode, Hermes, dsh (reading through
    /// `dshReader`) and OpenClaw unless the experimental switch holds false.
    static std::vector<std::shared_ptr<const UsageAdapter>>
    extraAdapters(std::shared_ptr<const CCUsageReportRunning> runner, const platform::DefaultsStore& defaults,
                  std::shared_ptr<const DshLogReading> dshReader);
    /// The Codex rollout probe (switched by "usageQuotaSource.codex") and both Claude Code probes
    /// (by "usageQuotaSource.claude"), each switch read at every call, then the Kimi quota file probe.
    static std::vector<std::shared_ptr<const UsageQuotaProbe>>
    quotaProbes(std::shared_ptr<platform::DefaultsStore> defaults);
    /// The built-in table, "model-prices.json" in the resources; nothing when missing or bad.
    static std::optional<UsagePriceTable>
    resourcePrices(const std::optional<std::filesystem::path>& resourceDirectory);

    /// Builds the collector, registers the wake observer and asks the model to start it. The functions
    /// given to the collector hold `host` weakly.
    static Parts configure(const std::shared_ptr<UsageCollectorWiringHost>& host,
                           std::shared_ptr<CCUsageRunner> runner,
                           std::shared_ptr<platform::DefaultsStore> defaults, Options options);
};

} // namespace zentrova::app
