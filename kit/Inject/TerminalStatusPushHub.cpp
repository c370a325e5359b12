#include "kit/Inject/TerminalStatusPushHub.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "platform/runtime/OneShotEvent.hpp"

#include <functional>
#include <optional>
#include <utility>

namespace zentrova::kit {

struct TerminalStatusPushHub::Subscription {
    std::mutex mutex;
    bool pending = false;
    std::optional<platform::OneShotEvent> waiting;
};

struct TerminalStatusPushHub::Registry {
    mutable std::mutex mutex;
    std::map<std::string, std::map<std::string, std::shared_ptr<Subscription>>> subscribers;
};

TerminalStatusPushHub::Stream::Stream(std::shared_ptr<Subscription> subscription,
                                      std::weak_ptr<Registry> registry, std::string sessionId, std::string id)
    : subscription_(std::move(subscription))
    , registry_(std::move(registry))
    , sessionId_(std::move(sessionId))
    , id_(std::move(id)) {}

TerminalStatusPushHub::Stream& TerminalStatusPushHub::Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        end();
        subscription_ = std::move(other.subscription_);
        registry_ = std::move(other.registry_);
        sessionId_ = std::move(other.sessionId_);
        id_ = std::move(other.id_);
    }
    return *this;
}

TerminalStatusPushHub::Stream::~Stream() {
    end();
}

void TerminalStatusPushHub::Stream::end() {
    if (!subscription_)
        return;
    if (auto registry = registry_.lock()) {
        std::lock_guard lock(registry->mutex);
        auto session = registry->subscribers.find(sessionId_);
        if (session != registry->subscribers.end()) {
            session->second.erase(id_);
            if (session->second.empty())
                registry->subscribers.erase(session);
        }
    }
    subscription_.reset();
}

platform::Async<void> TerminalStatusPushHub::Stream::next() {
    auto subscription = subscription_;
    for (;;) {
        platform::OneShotEvent waiting;
        {
            std::lock_guard lock(subscription->mutex);
            if (subscription->pending) {
                subscription->pending = false;
                co_return;
            }
            subscription->waiting = waiting;
        }
        co_await waiting.wait();
    }
}

bool TerminalStatusPushHub::Stream::hasPending() const {
    std::lock_guard lock(subscription_->mutex);
    return subscription_->pending;
}

TerminalStatusPushHub::TerminalStatusPushHub()
    : registry_(std::make_shared<Registry>()) {}

TerminalStatusPushHub::Stream TerminalStatusPushHub::subscribe(const std::string& sessionId) {
    auto subscription = std::make_shared<Subscription>();
    auto id = TerminalInject::newRequestID();
    {
        std::lock_guard lock(registry_->mutex);
        registry_->subscribers[sessionId][id] = subscription;
    }
    return Stream(subscription, registry_, sessionId, id);
}

void TerminalStatusPushHub::signal(const std::vector<std::shared_ptr<Subscription>>& targets) {
    for (const auto& target : targets) {
        std::optional<platform::OneShotEvent> waiting;
        {
            std::lock_guard lock(target->mutex);
            target->pending = true;
            waiting = std::exchange(target->waiting, std::nullopt);
        }
        if (waiting)
            waiting->set();
    }
}

void TerminalStatusPushHub::notify(const std::vector<std::string>& sessionIds) {
    if (sessionIds.empty())
        return;
    std::vector<std::shared_ptr<Subscription>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& sessionId : sessionIds) {
            auto session = registry_->subscribers.find(sessionId);
            if (session == registry_->subscribers.end())
                continue;
            for (const auto& [id, subscription] : session->second)
                targets.push_back(subscription);
        }
    }
    signal(targets);
}

void TerminalStatusPushHub::notifyAll() {
    std::vector<std::shared_ptr<Subscription>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& [sessionId, subscriptions] : registry_->subscribers)
            for (const auto& [id, subscription] : subscriptions)
                targets.push_back(subscription);
    }
    signal(targets);
}

std::size_t TerminalStatusPushHub::subscriptionCount() const {
    std::lock_guard lock(registry_->mutex);
    std::size_t count = 0;
    for (const auto& [sessionId, subscriptions] : registry_->subscribers)
        count += subscriptions.size();
    return count;
}

} // namespace zentrova::kit
