#pragma once
// A fixture for endpoint tests against the local relay: a relay of its own, a main queue that runs the
// calls to completion, a manual sleeper that records every deadline and wait, and readers of the journal.

#include "kit/API/PeltoAPI.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/LocalRelay.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit::testing {

class RelayEndpointFixture : public ::testing::Test {
protected:
    PeltoAPI api(const std::string& token = "tok") { return api(relay.baseURL(), token); }
    PeltoAPI api(const std::string& base, const std::string& token) {
        PeltoAPI client(
            *platform::Url::parse(base), [token]() -> platform::Async<std::string> { co_return token; },
            PeltoAPI::defaultSession(), zentrova::kit::testsupport::systemSleeper());
        client.sleeper = zentrova::kit::testsupport::lent(sleeper);
        return client;
    }

    /// Runs `operation` to its end on the main queue; rethrows its failure.
    template <typename T>
    T run(std::function<platform::Async<T>()> operation) {
        std::optional<T> result;
        platform::runToCompletion(queue, [&]() -> platform::Async<void> { result = co_await operation(); });
        return std::move(*result);
    }
    void run(std::function<platform::Async<void>()> operation) {
        platform::runToCompletion(queue, [&]() -> platform::Async<void> { co_await operation(); });
    }
    /// The failure of `operation`; fails the test when it succeeds.
    std::exception_ptr failure(std::function<platform::Async<void>()> operation) {
        try {
            run(std::move(operation));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the operation succeeded";
        return nullptr;
    }
    PeltoAPIError apiError(std::function<platform::Async<void>()> operation) {
        auto error = failure(std::move(operation));
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const PeltoAPIError& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a PeltoAPIError: " << e.what();
        }
        return PeltoAPIError(PeltoAPIError::Code::unauthorized);
    }

    platform::Json journal() const { return platform::json::parse(relay.journal())["requests"]; }
    /// The journal's requests with this method and path (the path without its query).
    std::vector<platform::Json> requests(const std::string& method, const std::string& path) const {
        std::vector<platform::Json> out;
        for (const auto& r : journal())
            if (r["method"] == method && r["path"] == path)
                out.push_back(r);
        return out;
    }
    static std::optional<std::string> header(const platform::Json& request, const std::string& name) {
        for (const auto& field : request["headers"])
            if (field[0] == name)
                return field[1].get<std::string>();
        return std::nullopt;
    }

    zentrova::testing::LocalRelay relay;
    platform::MainQueue queue;
    platform::ManualClock clock;
    // Waits between attempts pass at once; a deadline (5 s or more) stays far off, so the transfer
    // wins unless a test moves the clock.
    platform::ManualSleeper sleeper{clock, std::chrono::seconds(5)};
};

} // namespace zentrova::kit::testing
