#pragma once
// Fakes for the usage collector's tests: an adapter whose collection a test can hold on its sleeper,
// a probe with one fixed window, and the relay's key-value store in memory.

#include "app/Localization/AppResources.hpp"
#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageQuotaProbe.hpp"
#include "domain/Localization/ZVLocalizer.hpp"
#include "kit/API/PeltoAPIError.hpp"
#include "kit/Usage/UsageKeyValueTransport.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace zentrova::app::testing {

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
        if (gate_)
            co_await gate_->sleep(seconds(10));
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

// The relay's key-value store in memory: answers at once, with a scripted failure, or never.
class MemoryTransport final : public kit::UsageKeyValueTransport {
public:
    explicit MemoryTransport(platform::Sleeper& sleeper)
        : sleeper_(sleeper) {}
    enum class Mode { answer, fail, silent, keepKeys };
    mutable std::mutex mutex;
    Mode mode = Mode::answer;
    std::map<std::string, kit::KeyValueEntry> entries;
    mutable int puts = 0, removes = 0;

    Async<std::optional<kit::KeyValueEntry>> get(std::string key) const override {
        co_await behave();
        std::lock_guard guard(mutex);
        const auto found = entries.find(key);
        if (found == entries.end())
            co_return std::nullopt;
        co_return found->second;
    }
    Async<std::vector<kit::KeyValueEntry>> list(std::string, int) const override {
        co_return std::vector<kit::KeyValueEntry>{};
    }
    Async<kit::KeyValuePutResult> put(std::string key, std::string value,
                                      std::int64_t expected) const override {
        co_await behave();
        std::lock_guard guard(mutex);
        ++puts;
        auto& map = const_cast<std::map<std::string, kit::KeyValueEntry>&>(entries);
        const auto found = map.find(key);
        const std::int64_t current = found == map.end() ? -1 : found->second.version;
        if (current != expected)
            co_return kit::KeyValuePutResult::versionConflict(current);
        map[key] = kit::KeyValueEntry{key, value, current + 2};
        co_return kit::KeyValuePutResult::written(current + 2);
    }
    Async<kit::KeyValuePutResult> remove(std::string key, std::int64_t) const override {
        co_await behave();
        std::lock_guard guard(mutex);
        ++removes;
        if (mode != Mode::keepKeys)
            const_cast<std::map<std::string, kit::KeyValueEntry>&>(entries).erase(key);
        co_return kit::KeyValuePutResult::written(0);
    }
    bool has(const std::string& key) const {
        std::lock_guard guard(mutex);
        return entries.count(key) > 0;
    }

private:
    Async<void> behave() const {
        Mode now;
        {
            std::lock_guard guard(mutex);
            now = mode;
        }
        if (now == Mode::fail)
            throw kit::PeltoAPIError::http(503);
        if (now == Mode::silent)
            co_await sleeper_.sleep(hours(1000));
    }
    platform::Sleeper& sleeper_;
};

} // namespace zentrova::app::testing
