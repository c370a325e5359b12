#pragma once
// Test support for the login clients: an HTTP session that answers from a script and records what it
// was sent, and helpers that run an operation on a private main queue and hand back its result or
// its error.

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit::testsupport {

class ScriptedHttpSession final : public platform::HttpSession {
public:
    using Step = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

    /// The next request gets `status` with `body`.
    void answer(int status, std::string body = {}) {
        push([status, body](const platform::HttpRequest&) {
            platform::HttpResponse response;
            response.status = status;
            response.body = body;
            return response;
        });
    }
    void answerJSON(int status, const platform::Json& body) { answer(status, body.dump()); }
    /// The next request fails in transport with `code`.
    void fail(platform::URLError::Code code) {
        push([code](const platform::HttpRequest&) -> platform::HttpResponse {
            throw platform::URLError(code, "scripted failure");
        });
    }
    /// The next request never answers; the awaiting task has to be cancelled.
    void hang() { push(nullptr); }
    void push(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }

    platform::Async<platform::HttpResponse> data(platform::HttpRequest request) override {
        Step step;
        bool scripted = false;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (!steps_.empty()) {
                scripted = true;
                step = std::move(steps_.front());
                steps_.pop_front();
            }
        }
        if (!scripted)
            throw std::logic_error("no answer scripted for " + request.url.string());
        if (!step)
            co_await platform::SystemSleeper::shared().sleep(std::chrono::hours(1));
        co_return step(request);
    }
    const platform::HttpSessionConfiguration& configuration() const override { return configuration_; }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    /// The JSON body of request `index`.
    platform::Json body(std::size_t index) const {
        return platform::Json::parse(requests().at(index).body.value());
    }

private:
    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::vector<platform::HttpRequest> requests_;
    platform::HttpSessionConfiguration configuration_{};
};

/// The outcome of an operation run to its end.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    /// The error as `E`; fails the test when there is none or it is another type.
    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) {
            ADD_FAILURE() << "the operation succeeded";
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
        }
        return std::nullopt;
    }
};

/// Runs `operation` on `queue` until it ends.
template <typename T>
Outcome<T> runToEnd(platform::MainQueue& queue, std::function<platform::Async<T>()> operation) {
    Outcome<T> outcome;
    bool done = false;
    platform::Runtime::spawn(
        queue.executor(), [&]() -> platform::Async<void> { outcome.value.emplace(co_await operation()); },
        [&](std::exception_ptr e) {
            outcome.error = e;
            done = true;
        });
    EXPECT_TRUE(queue.runUntil([&] { return done; }, std::chrono::seconds(30)));
    return outcome;
}

/// The kinds of the recorded events, oldest first.
inline std::vector<std::string> eventKinds(const PeltoDiagnostics& diagnostics) {
    std::vector<std::string> kinds;
    for (const auto& event : diagnostics.events())
        kinds.push_back(event.kind);
    return kinds;
}

} // namespace zentrova::kit::testsupport
