#include "app/System/SleepNoticeController.hpp"

#include "platform/Log.hpp"
#include "platform/power/LogindSleepNotice.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace zentrova::app {

namespace {

using platform::Async;

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "sleep-notice");
    return log;
}

} // namespace

LogindSleepWarnings::LogindSleepWarnings() = default;
LogindSleepWarnings::~LogindSleepWarnings() = default;

bool LogindSleepWarnings::start(Handler handler) {
    if (notice_)
        return true;
    auto notice = std::make_unique<platform::LogindSleepNotice>(
        [handler = std::move(handler)](platform::LogindSleepNotice::Kind, std::shared_ptr<const void> delay) {
            handler(std::move(delay));
        },
        "Zentrova", "Zentrova: telling the phone the computer goes offline");
    if (!notice->start())
        return false;
    notice_ = std::move(notice);
    return true;
}

std::shared_ptr<SleepNoticeController> SleepNoticeController::make(platform::Executor main,
                                                                   Configuration configuration) {
    return std::shared_ptr<SleepNoticeController>(
        new SleepNoticeController(std::move(main), std::move(configuration)));
}

SleepNoticeController::SleepNoticeController(platform::Executor main, Configuration configuration)
    : main_(std::move(main))
    , config_(std::move(configuration)) {
    if (config_.clock == nullptr)
        config_.clock = &platform::SystemClock::shared();
}

void SleepNoticeController::start() {
    platform::MainQueue::assertCurrent(main_);
    if (started_ || !config_.warnings)
        return;
    started_ = true;
    std::weak_ptr<SleepNoticeController> weak = weak_from_this();
    auto main = main_;
    const bool following = config_.warnings->start([weak, main](std::shared_ptr<const void> delay) {
        boost::asio::post(main, [weak, main, delay = std::move(delay)]() mutable {
            if (weak.expired())
                return;
            // The task keeps the delay until its decision, and a notice it sends, are done.
            platform::Runtime::spawn(main, [weak, delay = std::move(delay)]() -> Async<void> {
                auto self = weak.lock();
                if (!self)
                    co_return;
                auto handling = self->handleSleep();
                co_await std::move(handling);
            });
        });
    });
    if (!following)
        logger().notice("sleep warnings cannot be followed: no notice goes to the phone before sleep");
}

Async<bool> SleepNoticeController::handleSleep() {
    platform::MainQueue::assertCurrent(main_);
    const auto now = config_.clock->now();
    if (lastSentAt_ && now - *lastSentAt_ < minimumSpacing)
        co_return false;
    std::vector<std::string> ids;
    if (config_.runningSessionIds) {
        auto asking = config_.runningSessionIds();
        ids = co_await std::move(asking);
    }
    std::vector<std::string> unique;
    for (auto& id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end())
            unique.push_back(std::move(id));
    if (unique.empty())
        co_return false;
    // Recorded before the send, so a second warning during it is spaced out.
    lastSentAt_ = now;
    if (config_.sender) {
        auto sending = config_.sender->send(unique.front());
        co_await std::move(sending);
    }
    co_return true;
}

} // namespace zentrova::app
