#pragma once
// Stand-ins for the daemon supervision tests: a scripted control transport, a scripted status probe
// (child processes and commands come from testing/), and a supervisor harness that runs in virtual
// time on a queue the test pumps.

#include "app/Daemon/DaemonControlTransport.hpp"
#include "app/Daemon/DaemonStatusProbing.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "platform/http/URLError.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/CommandRunner.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/FakeChildProcess.hpp"
#include "testing/FakeCommandRunner.hpp"
#include "testing/TestEnvironment.hpp"

#include <boost/asio/this_coro.hpp>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zentrova::app::testsupport {

using namespace std::chrono_literals;
using zentrova::testing::FakeChildProcess;
using zentrova::testing::FakeCommandRunner;

/// Answers control requests with a scripted function and keeps every request.
class FakeTransport final : public DaemonControlTransport {
public:
    std::function<DaemonControlReply(const platform::HttpRequest&)> respond =
        [](const platform::HttpRequest&) {
            return DaemonControlReply{200, "{}"};
        };
    std::vector<platform::HttpRequest> requests;

    platform::Async<DaemonControlReply> send(platform::HttpRequest request) override {
        requests.push_back(request);
        co_return respond(requests.back());
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : requests)
            out.push_back(r.url.path);
        return out;
    }
};

/// A status probe whose answers the test sets; a gate holds status answers back until it opens.
class FakeProbe final : public DaemonStatusProbing {
public:
    explicit FakeProbe(std::filesystem::path home)
        : home_(std::move(home)) {}

    std::optional<DaemonConnectionStatus> statusAnswer;
    /// Full-probe answers, one per call; the last one repeats. Empty: derived from `statusAnswer`.
    std::deque<DaemonProbeResult> probeScript;
    bool credentialsNewer = false;
    DaemonLockAction lockAction;
    std::shared_ptr<platform::OneShotEvent> statusGate;
    std::shared_ptr<platform::OneShotEvent> terminateGate;
    std::set<std::int32_t> alive;
    int statusCalls = 0;
    int probeCalls = 0;
    int terminateCalls = 0;
    int lockCalls = 0;

    platform::Async<DaemonProbeResult> probe() override {
        ++probeCalls;
        if (probeScript.empty())
            co_return statusAnswer ? DaemonProbeResult::status(*statusAnswer)
                                   : DaemonProbeResult::unreachable("daemon.state.json missing");
        auto result = probeScript.front();
        if (probeScript.size() > 1)
            probeScript.pop_front();
        co_return result;
    }
    /// Like the real probe, a cancelled status request is no answer rather than an error.
    platform::Async<std::optional<DaemonConnectionStatus>> status() override {
        ++statusCalls;
        if (auto gate = statusGate) {
            try {
                co_await gate->wait();
            } catch (const std::exception&) {
                co_return std::nullopt;
            }
        }
        co_return statusAnswer;
    }
    bool credentialFileIsNewerThanDaemonStart(const std::filesystem::path&) override {
        return credentialsNewer;
    }
    /// Like the real probe, cancelling the caller does not shorten the stop.
    platform::Async<void> terminateLocalDaemon() override {
        ++terminateCalls;
        auto gate = terminateGate;
        if (!gate)
            co_return;
        bool previous = co_await boost::asio::this_coro::throw_if_cancelled();
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        while (!gate->isSet()) {
            try {
                co_await gate->wait();
            } catch (const std::exception&) {
            }
        }
        co_await boost::asio::this_coro::throw_if_cancelled(previous);
    }
    platform::Async<DaemonLockAction> recoverLockHolder(std::optional<DaemonLockRecovery>) override {
        ++lockCalls;
        co_return lockAction;
    }
    std::filesystem::path homeURL() const override { return home_; }
    bool processIsAlive(std::int32_t pid) const override { return alive.count(pid) > 0; }

private:
    std::filesystem::path home_;
};

/// Runs `operation` on `queue` to its end while virtual time moves on in `step`s (at most `limit`).
template <typename T>
T awaitInVirtualTime(platform::MainQueue& queue, platform::ManualSleeper& sleeper,
                     platform::Async<T> operation, std::chrono::milliseconds step = 50ms,
                     std::chrono::seconds limit = 120s) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
    platform::Runtime::spawn(
        queue.executor(),
        [holder, &result]() -> platform::Async<void> { result.emplace(co_await std::move(*holder)); },
        [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
    for (std::chrono::milliseconds passed{0}; passed <= limit; passed += step) {
        queue.drain();
        if (done)
            break;
        sleeper.advance(step);
    }
    queue.drain();
    if (!done)
        throw std::runtime_error("operation did not finish in virtual time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void awaitInVirtualTime(platform::MainQueue& queue, platform::ManualSleeper& sleeper,
                               platform::Async<void> operation, std::chrono::milliseconds step = 50ms) {
    auto wrapped = [](platform::Async<void> op) -> platform::Async<bool> {
        co_await std::move(op);
        co_return true;
    };
    awaitInVirtualTime<bool>(queue, sleeper, wrapped(std::move(operation)), step);
}

/// The lines of a log file without their time stamps.
inline std::vector<std::string> logMessages(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 21 ? line.substr(21) : line);
    return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace zentrova::app::testsupport
