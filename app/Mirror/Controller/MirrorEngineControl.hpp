#pragma once
// What the terminal mirror controller asks of each of its three engines, so it reaches the Claude
// Code, Codex and dsh engines alike and tests can record its calls. `MirrorEngineAdapter` puts an
// engine behind it.

#include "app/Mirror/Engines/TerminalMirrorStatus.hpp"
#include "app/Sessions/UsageAccountContext.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class MirrorEngineControl {
public:
    virtual ~MirrorEngineControl() = default;
    virtual platform::Async<void> start(std::chrono::milliseconds initialDelay) = 0;
    virtual platform::Async<void> stop() = 0;
    virtual platform::Async<void> stopAndEndRunning() = 0;
    virtual platform::Async<void> tick() = 0;
    virtual platform::Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext> context) = 0;
    virtual platform::Async<std::vector<std::string>> runningPeltoSessionIds() = 0;
    virtual platform::Async<TerminalMirrorStatus> status() = 0;
};

/// Starting and stopping a background service the controller runs beside its engines.
class MirrorServiceControl {
public:
    virtual ~MirrorServiceControl() = default;
    virtual platform::Async<void> start() = 0;
    virtual platform::Async<void> stop() = 0;
};

template <class Service>
class MirrorServiceAdapter final : public MirrorServiceControl {
public:
    explicit MirrorServiceAdapter(std::shared_ptr<Service> service)
        : service_(std::move(service)) {}
    platform::Async<void> start() override { return service_->start(); }
    platform::Async<void> stop() override { return service_->stop(); }

private:
    std::shared_ptr<Service> service_;
};

template <class Engine>
class MirrorEngineAdapter final : public MirrorEngineControl {
public:
    explicit MirrorEngineAdapter(std::shared_ptr<Engine> engine)
        : engine_(std::move(engine)) {}

    platform::Async<void> start(std::chrono::milliseconds initialDelay) override {
        using Delay = typename StartDelay<decltype(&Engine::start)>::type;
        return engine_->start(std::chrono::duration_cast<Delay>(initialDelay));
    }
    platform::Async<void> stop() override { return engine_->stop(); }
    platform::Async<void> stopAndEndRunning() override { return engine_->stopAndEndRunning(); }
    platform::Async<void> tick() override { return engine_->tick(); }
    platform::Async<MirrorPurgeResult> purgeAll(std::optional<UsageAccountContext> context) override {
        return engine_->purgeAll(std::move(context));
    }
    platform::Async<std::vector<std::string>> runningPeltoSessionIds() override {
        return engine_->runningPeltoSessionIds();
    }
    platform::Async<TerminalMirrorStatus> status() override { return engine_->status(); }

    const std::shared_ptr<Engine>& engine() const { return engine_; }

private:
    /// The duration type `start` takes, wherever in the engine's bases it is declared.
    template <class Start>
    struct StartDelay;
    template <class Owner, class Delay>
    struct StartDelay<platform::Async<void> (Owner::*)(Delay)> {
        using type = Delay;
    };

    std::shared_ptr<Engine> engine_;
};

} // namespace zentrova::app
