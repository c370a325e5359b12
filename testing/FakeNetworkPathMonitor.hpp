#pragma once
// Scripted platform network path monitors: the factory hands out monitors and keeps them, and a test
// delivers readings to the one running, on the test's own thread (which stands for the monitor's).

#include "platform/net/NetworkPathMonitor.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zentrova::testing {

class FakeNetworkPathMonitor final : public platform::NetworkPathMonitor {
public:
    void start(Handler onUpdate) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(onUpdate);
        ++starts_;
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
        cancelled_ = true;
    }
    /// Hands `path` to the handler; false when the monitor is not running.
    bool deliver(const platform::NetworkPath& path) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            handler = handler_;
        }
        if (!handler)
            return false;
        handler(path);
        return true;
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    Handler handler_;
    int starts_ = 0;
    bool cancelled_ = false;
};

class FakeNetworkPathMonitors {
public:
    /// The factory to hand to the code under test; the monitors stay alive here after it drops them.
    std::function<std::unique_ptr<platform::NetworkPathMonitor>()> factory() {
        return [this] {
            auto monitor = std::make_shared<FakeNetworkPathMonitor>();
            {
                std::lock_guard lock(mutex_);
                made_.push_back(monitor);
            }
            return std::make_unique<Forwarding>(std::move(monitor));
        };
    }
    std::size_t made() const {
        std::lock_guard lock(mutex_);
        return made_.size();
    }
    /// The last monitor made; null before the first.
    std::shared_ptr<FakeNetworkPathMonitor> latest() const {
        std::lock_guard lock(mutex_);
        return made_.empty() ? nullptr : made_.back();
    }
    /// Delivers to the last monitor made; false when it is not running.
    bool deliver(bool usable, bool expensive = false, bool constrained = false) {
        const auto monitor = latest();
        return monitor && monitor->deliver({usable, expensive, constrained});
    }

private:
    // What the code under test owns: it forwards to a monitor the test keeps.
    class Forwarding final : public platform::NetworkPathMonitor {
    public:
        explicit Forwarding(std::shared_ptr<FakeNetworkPathMonitor> inner)
            : inner_(std::move(inner)) {}
        ~Forwarding() override { inner_->cancel(); }
        void start(Handler onUpdate) override { inner_->start(std::move(onUpdate)); }
        void cancel() override { inner_->cancel(); }

    private:
        std::shared_ptr<FakeNetworkPathMonitor> inner_;
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeNetworkPathMonitor>> made_;
};

} // namespace zentrova::testing
