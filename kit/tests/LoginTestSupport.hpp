#pragma once
// Test support for the login clients: the scripted HTTP session, and helpers that run an operation on
// a private main queue and hand back its result or its error.

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/ScriptedHttpSession.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit::testsupport {

using zentrova::testing::ScriptedHttpSession;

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
