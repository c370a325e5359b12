/*
 * Lets a test call the MCP tool router as plain blocking code and then look at what reached the
 * services behind it. RouterHarness::call wraps the router's coroutine in awaitResult, the router
 * asks the fakes, and each fake logs the request before it answers from fields the test has set.
 * Fakes, clock and limiters live as long as their harness, so logs and used-up rate limits carry
 * over from one call to the next within it.
 */
#pragma once
// Stand-ins for the MCP server tests: scripted daemon services and session proxy that keep every
// call, a clock the test moves, and a helper that runs one coroutine to its end.

#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpMachineNotifying.hpp"
#include "app/MCP/McpScheduleServing.hpp"
#include "app/MCP/McpServiceError.hpp"
#include "app/MCP/McpSessionProxying.hpp"
#include "app/MCP/McpToolRouter.hpp"
#include "app/Push/MirrorPushLimiter.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app::mcp::testsupport {

// The queue is local, so several threads can each wait for a coroutine of their own. The result
// sits in an optional, which spares T a default constructor; it is filled only when the body
// finishes without throwing, and the final dereference depends on that.
template <typename T>
T awaitResult(std::function<platform::Async<T>()> body) {
    platform::MainQueue queue;
    std::optional<T> result;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        auto running = body();
        result.emplace(co_await std::move(running));
    });
    return std::move(*result);
}

inline JSONValue json(const std::string& text) {
    auto value = JSONValue::tryParse(text);
    if (!value)
        throw std::runtime_error("bad JSON in test: " + text);
    return *value;
}

// The mutex covers one call at a time, not a listing followed by a creation, so keeping such a
// pair together is left to the router.
class FakeSchedules final : public McpScheduleServing {
public:
    std::mutex mutex;
    std::vector<McpScheduleCreateRequest> created;
    std::vector<std::string> calls;
    std::map<std::string, std::vector<JSONValue>> records;
    std::optional<McpServiceError> failCreate;
    bool failList = false;
    std::function<JSONValue(const McpScheduleCreateRequest&)> reply = [](const McpScheduleCreateRequest&) {
        return JSONValue(JSONValue::Object{{"id", "s-1"}});
    };

    // The attempt is logged before failCreate can throw, so a failed creation shows in calls but
    // not in created. A successful one is added to records, and later listings count it.
    platform::Async<JSONValue> create(McpScheduleCreateRequest request) override {
        std::lock_guard guard(mutex);
        calls.push_back("create " + request.kind);
        if (failCreate)
            throw *failCreate;
        created.push_back(request);
        auto record = reply(request);
        records[request.kind].push_back(record);
        co_return record;
    }
    platform::Async<std::vector<JSONValue>> list(std::string kind) override {
        std::lock_guard guard(mutex);
        calls.push_back("list " + kind);
        if (failList)
            throw std::runtime_error("listing failed");
        co_return records[kind];
    }
    platform::Async<void> setEnabled(std::string id, bool enabled, std::string kind) override {
        std::lock_guard guard(mutex);
        calls.push_back("enable " + id + " " + (enabled ? "true" : "false") + " " + kind);
        co_return;
    }
    platform::Async<void> remove(std::string id, std::string kind) override {
        std::lock_guard guard(mutex);
        calls.push_back("delete " + id + " " + kind);
        co_return;
    }
    // Takes no lock and logs nothing, so call it before threads start. Ids begin at r0 again on
    // every call.
    void fill(const std::string& kind, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            records[kind].push_back(JSONValue(JSONValue::Object{{"id", "r" + std::to_string(i)}}));
    }
};

class FakeNotifier final : public McpMachineNotifying {
public:
    std::vector<McpPhoneMessage> sent;
    McpPhoneDelivery delivery{false, false, 1};
    platform::Async<McpPhoneDelivery> notify(McpPhoneMessage message) override {
        sent.push_back(message);
        co_return delivery;
    }
};

class FakeProxy final : public McpSessionProxying {
public:
    std::vector<std::string> tools;
    std::function<McpToolResult()> answer = [] { return McpToolResult::success("forwarded"); };
    // Arguments and executor are dropped. A call whose answer throws is still found in tools.
    platform::Async<McpToolResult> call(std::string tool, JSONValue, McpSessionExecutor) override {
        tools.push_back(tool);
        co_return answer();
    }
};

/// A router over the fakes whose clock the test moves.
struct RouterHarness {
    std::shared_ptr<FakeSchedules> schedules = std::make_shared<FakeSchedules>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
    // Shared with the lambda given to the router, so advance() changes the time the router reads.
    // It and the fakes must be declared before router, whose initializer uses them.
    std::shared_ptr<std::chrono::system_clock::time_point> clock =
        std::make_shared<std::chrono::system_clock::time_point>(std::chrono::milliseconds(1'700'000'000'000));
    std::shared_ptr<McpToolRouter> router = std::make_shared<McpToolRouter>(
        schedules, notifier, proxy, McpToolRouter::makeNotifyLimiter(), McpToolRouter::makeCreateLimiter(),
        [c = clock] { return *c; }, [] { return std::string("msg-1"); });

    void advance(std::chrono::milliseconds by) { *clock += by; }
    McpToolResult call(const std::string& name, std::optional<JSONValue> arguments = std::nullopt,
                       McpRequestContext context = {}) {
        auto r = router;
        return awaitResult<McpToolResult>(
            [r, name, arguments, context] { return r->call(name, arguments, context); });
    }
};

inline McpRequestContext session(const std::string& id) {
    McpRequestContext context;
    context.sessionId = id;
    return context;
}

} // namespace zentrova::app::mcp::testsupport
