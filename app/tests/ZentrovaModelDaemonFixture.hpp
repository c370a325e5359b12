#pragma once
// A central model built for one test: its own main queue, data home and defaults, a dependency probe
// that runs nothing, no runtime unless the test gives one, and no automatic daemon start unless asked.
// The supervisor's child, when a test started one, is stopped when the fixture goes.

#include "app/Agents/DependencyProbe.hpp"
#include "app/Daemon/DaemonSupervisor.hpp"
#include "app/System/PeltoRuntimeChecker.hpp"
#include "app/ZentrovaModel.hpp"
#include "app/tests/ModelPlatformParts.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "testing/Eventually.hpp"
#include "testing/FakeCommandRunner.hpp"
#include "testing/TestEnvironment.hpp"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app::testsupport {

/// The real home of the user running the tests (never written).
inline std::filesystem::path userHome() {
    return std::filesystem::path(domain::FileLocationGuard::readOnlyHomePath());
}

/// Sets (or, with none, removes) an environment variable for one scope and puts it back after.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            previous_ = old;
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ~ScopedVariable() {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

/// Answers every check with `answer`, counting the checks; with `hold` set, waits for it first. The
/// checks run off the main queue.
class ScriptedRuntimeChecker final : public PeltoRuntimeChecking {
public:
    PeltoRuntimeCheckResult answer = PeltoRuntimeCheckResult::passed();
    std::optional<platform::OneShotEvent> hold;
    std::atomic<int> checks{0};
    std::atomic<bool> waiting{false};

    platform::Async<PeltoRuntimeCheckResult> check(BundledPeltoRuntime) override {
        ++checks;
        if (hold) {
            waiting = true;
            co_await hold->wait();
            waiting = false;
        }
        co_return answer;
    }
};

struct ModelFixture {
    ~ModelFixture() {
        if (!model)
            return;
        auto supervisor = model->daemon().peek();
        platform::runToCompletion(queue, [supervisor]() -> platform::Async<void> {
            co_await supervisor->stop(true, "test end", std::nullopt);
        });
        queue.drain();
    }

    /// The parts of a quiet model over this fixture's queue, home and defaults.
    ZentrovaModelParts parts() {
        ZentrovaModelParts p;
        p.services = ProcessServices::testRunnerProcess();
        p.mainQueue = &queue;
        // The supervisor's reports must not outlive this queue.
        p.daemonExecutor = queue.executor();
        p.homeURLOverride = home.path();
        p.serverURLOverride = *platform::Url::parse("https://relay.test");
        p.defaults = defaults;
        p.dependencyProbe = std::make_shared<DependencyProbe>(
            runner, DependencyProbe::Collaborators{
                        [] { return std::nullopt; }, [](const std::string&) { return std::nullopt; },
                        [](AgentCLI) { return std::nullopt; }, [](const std::string&) { return false; },
                        [](const std::string&) { return false; }});
        p.bundledPeltoGiven = true;
        p.runtimeChecker = checker;
        p.autostartDaemon = false;
        p.commandLocator = [](const std::string&) { return std::nullopt; };
        p.pathCommandLocator = [](const std::string&) { return std::nullopt; };
        p.daemonEnvironmentProvider = [] { return std::map<std::string, std::string>{}; };
        return p;
    }

    /// Builds the model and lets its first refresh end.
    std::shared_ptr<ZentrovaModel> build(ZentrovaModelParts p) {
        testsupport::fillPlatformParts(p);
        model = ZentrovaModel::make(std::move(p));
        // The refresh's probes run on other threads over this fixture's parts.
        if (!model->uiPreviewEnabled()) {
            EXPECT_TRUE(eventually([this] { return model->activeSessionCount().peek().has_value(); }));
        }
        return model;
    }
    std::shared_ptr<ZentrovaModel> build() { return build(parts()); }

    template <typename T>
    T await(std::function<platform::Async<T>()> operation) {
        std::optional<T> result;
        platform::runToCompletion(
            queue, [&]() -> platform::Async<void> { result.emplace(co_await operation()); },
            std::chrono::seconds(60));
        return std::move(*result);
    }
    void run(std::function<platform::Async<void>()> operation) {
        platform::runToCompletion(queue, std::move(operation), std::chrono::seconds(60));
    }
    bool eventually(const std::function<bool()>& condition) {
        return zentrova::testing::eventually(queue, condition);
    }

    platform::MainQueue queue;
    zentrova::testing::TempDir home{"model-home"};
    std::shared_ptr<platform::InMemoryDefaultsStore> defaults =
        std::make_shared<platform::InMemoryDefaultsStore>();
    zentrova::testing::FakeCommandRunner runner;
    std::shared_ptr<ScriptedRuntimeChecker> checker = std::make_shared<ScriptedRuntimeChecker>();
    std::shared_ptr<ZentrovaModel> model;
};

} // namespace zentrova::app::testsupport
