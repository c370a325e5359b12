#pragma once
// Fakes for the usage collector's tests: an adapter whose collection a test can hold on its sleeper,
// a probe with one fixed window, and the relay's key-value store in memory.

#include "app/Localization/AppResources.hpp"
#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageQuotaProbe.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/MemoryKeyValueStore.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zentrova::app::usagetest {

using namespace std::chrono;
using platform::Async;

/// A user text as the interface language shows it.
inline std::string tr(const std::string& key) {
    return AppResources::tr(key);
}
inline std::string tr(const std::string& key, long long value) {
    return domain::ZVLocalizer::format(key, AppResources::bundle().get(), domain::ZVLanguage::resolved(),
                                       {domain::ZVFormatArg(value)});
}

// An adapter whose collection can be held on the test's sleeper, counting its calls.
class GatedAdapter final : public UsageAdapter {
public:
    GatedAdapter(std::string id, platform::Sleeper* gate = nullptr)
        : id_(std::move(id))
        , gate_(gate) {}
    std::atomic<int> collects{0};
    std::exception_ptr error;
    kit::UsageAgentStatus status = kit::UsageAgentStatus::ok;
    bool withWindow = false;
    std::optional<kit::UsageSnapshot> legacy;
    /// Set once a collect cancelled at its gate has cleaned up, which takes a moment (as a usage
    /// tool's stop does).
    std::atomic<bool> cleanedUpAfterCancel{false};

    std::string agentID() const override { return id_; }
    std::vector<std::string> roots(const AdapterEnvironment&) const override { return {"/nowhere"}; }
    Async<AdapterAvailability> detect(AdapterEnvironment) const override {
        co_return AdapterAvailability::available();
    }
    // A new fingerprint every time, so every run collects.
    Async<std::optional<std::string>> fingerprint(AdapterEnvironment) const override {
        co_return std::to_string(collects.load()) + "-" + std::to_string(fingerprintCalls++);
    }
    Async<AdapterOutput> collect(AdapterEnvironment env) const override {
        const_cast<std::atomic<int>&>(collects)++;
        if (gate_) {
            bool cancelled = false;
            try {
                co_await gate_->sleep(seconds(10));
            } catch (const platform::CancellationError&) {
                cancelled = true;
            }
            if (cancelled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const_cast<std::atomic<bool>&>(cleanedUpAfterCancel) = true;
                throw platform::CancellationError();
            }
        }
        if (error)
            std::rethrow_exception(error);
        kit::UsageAgentSection section;
        section.status = status;
        if (status != kit::UsageAgentStatus::noSource)
            section.today =
                kit::UsageTotalsV2{env.localDay(env.now), 1, 2, 3, 4, std::nullopt, 10, std::nullopt};
        if (withWindow) {
            kit::UsageQuotaWindow window;
            window.id = "five-hour";
            window.usedPercent = 20;
            window.observedAt = env.now;
            section.windows.push_back(window);
        }
        co_return AdapterOutput{section, legacy};
    }

private:
    std::string id_;
    platform::Sleeper* gate_;
    mutable std::atomic<int> fingerprintCalls{0};
};

class FixedProbe final : public UsageQuotaProbe {
public:
    std::string agentID() const override { return "claude"; }
    std::vector<std::string> roots(const AdapterEnvironment&) const override { return {"/nowhere"}; }
    Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override {
        UsageQuotaObservation observation;
        kit::UsageQuotaWindow window;
        window.id = "five-hour";
        window.usedPercent = 42;
        window.observedAt = env.now;
        observation.windows.push_back(window);
        co_return observation;
    }
};

/// How the in-memory relay answers: at once, with HTTP 503, never, or acknowledging deletes while the
/// keys stay.
enum class RelayMode { answer, fail, silent, keepKeys };

/// The relay's key-value store in memory, answering as `mode` says at each call.
inline std::shared_ptr<zentrova::testing::MemoryKeyValueStore>
relayStore(std::shared_ptr<std::atomic<RelayMode>> mode, platform::Sleeper& sleeper) {
    auto store = std::make_shared<zentrova::testing::MemoryKeyValueStore>();
    store->before = [mode,
                     &sleeper](const zentrova::testing::MemoryKeyValueStore::Call& call) -> Async<void> {
        if (call.op == "list")
            co_return;
        if (*mode == RelayMode::fail)
            throw kit::PeltoAPIError::http(503);
        if (*mode == RelayMode::silent) {
            auto never = sleeper.sleep(hours(1000));
            co_await std::move(never);
        }
    };
    store->answer = [mode](const zentrova::testing::MemoryKeyValueStore::Call& call) {
        return call.op == "remove" && *mode == RelayMode::keepKeys
                   ? std::optional<kit::KeyValuePutResult>(kit::KeyValuePutResult::written(0))
                   : std::nullopt;
    };
    return store;
}

} // namespace zentrova::app::usagetest
