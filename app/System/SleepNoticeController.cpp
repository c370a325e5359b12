/*
 * Turns a warning of sleep or shutdown into one push through a running session, while holding a
 * delay object that keeps the computer awake. A warning is posted to the main queue, where two
 * tasks start: one decides and sends, the other limits how long the delay is held. The
 * controller's state is touched on that queue, which is why it has no lock. The sender builds the
 * push and reports the outcome to a callback.
 */
#include "app/System/SleepNoticeController.hpp"

#include "app/Sessions/AccountRelayClient.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "platform/Log.hpp"
#include "platform/power/LogindSleepNotice.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "watchkit/PlainPush.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <stdexcept>

namespace zentrova::app {

namespace {

using platform::Async;

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "sleep-notice");
    return log;
}

} // namespace

RelaySleepNoticeSender::RelaySleepNoticeSender(Configuration configuration)
    : config_(std::move(configuration)) {}

Async<void> RelaySleepNoticeSender::send(std::string routeSessionId) {
    const auto context = config_.context ? config_.context() : std::nullopt;
    // Without an identity the send ends here, and onResult is not called.
    if (!context)
        co_return;
    const auto api = accountRelayClient(*context, config_.session, config_.sleeper);
    std::optional<std::string> machine;
    if (!context->machineId.empty())
        machine = context->machineId;
    const auto push = watch::PlainPush::make(watch::PlainPushKind::offline, std::nullopt, std::nullopt,
                                             routeSessionId, machine, std::nullopt);
    kit::SessionPushEventRequest request;
    request.kind = std::string(watch::PlainPushKinds::wireKind(push.kind));
    request.title = push.title;
    request.body = push.body;
    request.data = push.data;
    bool delivered = false;
    std::exception_ptr failure;
    try {
        auto sending = api->sendSessionPushEvent(routeSessionId, request);
        co_await std::move(sending);
        delivered = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation goes on to the caller, skipping the log and onResult; other failures are only
    // logged and reported as not delivered.
    if (failure && platform::isCancellation(failure))
        std::rethrow_exception(failure);
    // Nothing is retried and nothing is shown: the computer is going to sleep.
    if (!delivered)
        logger().notice("the offline notice did not reach the relay");
    if (config_.onResult)
        config_.onResult(request, delivered);
}

// Defined here because the header only forward-declares LogindSleepNotice, and destroying the
// unique_ptr needs the complete type.
LogindSleepWarnings::LogindSleepWarnings() = default;
LogindSleepWarnings::~LogindSleepWarnings() = default;

bool LogindSleepWarnings::start(Handler handler) {
    if (notice_)
        return true;
    // The kind is ignored, so sleep and shutdown reach the handler alike.
    auto notice = std::make_unique<platform::LogindSleepNotice>(
        [handler = std::move(handler)](platform::LogindSleepNotice::Kind, std::shared_ptr<const void> delay) {
            handler(std::move(delay));
        },
        "Zentrova", "Zentrova: telling the phone the computer goes offline");
    if (!notice->start())
        return false;
    // Stored only once it has started, so after a failure a later call can try again.
    notice_ = std::move(notice);
    return true;
}

std::shared_ptr<SleepNoticeController> SleepNoticeController::make(platform::Executor main,
                                                                   Configuration configuration) {
    // The constructor is private, which rules out make_shared; shared ownership is needed because
    // start() takes a weak pointer to the object.
    return std::shared_ptr<SleepNoticeController>(
        new SleepNoticeController(std::move(main), std::move(configuration)));
}

SleepNoticeController::SleepNoticeController(platform::Executor main, Configuration configuration)
    : main_(std::move(main))
    , config_(std::move(configuration)) {
    if (config_.clock == nullptr || config_.sleeper == nullptr)
        throw std::invalid_argument("SleepNoticeController: no clock or sleeper");
}

void SleepNoticeController::start() {
    platform::MainQueue::assertCurrent(main_);
    if (started_ || !config_.warnings)
        return;
    // Set before the outcome is known, so a failed start is not tried again.
    started_ = true;
    // The controller owns the warnings, which may keep this handler; a strong pointer here could
    // make a cycle. The sleeper is a plain pointer and must outlive the tasks started below.
    std::weak_ptr<SleepNoticeController> weak = weak_from_this();
    auto main = main_;
    platform::Sleeper* sleeper = config_.sleeper;
    const bool following = config_.warnings->start([weak, main, sleeper](std::shared_ptr<const void> delay) {
        boost::asio::post(main, [weak, main, sleeper, delay = std::move(delay)]() mutable {
            if (weak.expired())
                return;
            // The delay is given back when the decision, and a notice it sends, are done, or after
            // `delayLimit`, whichever comes first: a relay that does not answer never keeps the
            // computer awake for the login manager's whole limit. Both ends run on the main queue.
            auto held = std::make_shared<std::shared_ptr<const void>>(std::move(delay));
            auto limit = platform::Runtime::spawn(main, [held, sleeper]() -> Async<void> {
                auto waiting = sleeper->sleepUnlessCancelled(delayLimit);
                if (co_await std::move(waiting))
                    held->reset();
            });
            // The controller is kept alive while it handles the warning. If that takes one second,
            // the delay is released then and the timer cancelled; if it takes ten, the timer
            // releases the delay after four and the send carries on.
            platform::Runtime::spawn(main, [weak, held, limit]() mutable -> Async<void> {
                if (auto self = weak.lock()) {
                    auto handling = self->handleSleep();
                    co_await std::move(handling);
                }
                held->reset();
                limit.cancel();
            });
        });
    });
    if (!following)
        logger().notice("sleep warnings cannot be followed: no notice goes to the phone before sleep");
}

Async<bool> SleepNoticeController::handleSleep() {
    platform::MainQueue::assertCurrent(main_);
    const auto now = config_.clock->now();
    // After a notice at 12:00:00, a warning at 12:00:59 is dropped and one at 12:01:00 goes
    // through.
    if (lastSentAt_ && now - *lastSentAt_ < minimumSpacing)
        co_return false;
    std::vector<std::string> ids;
    if (config_.runningSessionIds) {
        auto asking = config_.runningSessionIds();
        ids = co_await std::move(asking);
    }
    // Keeps the first occurrence of each id, so the routing order survives: a, b, a becomes a, b,
    // and a carries the notice.
    std::vector<std::string> unique;
    for (auto& id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end())
            unique.push_back(std::move(id));
    // With no session running the time isn't recorded, so the next warning is not held off.
    if (unique.empty())
        co_return false;
    // Recorded before the send, so a second warning during it is spaced out.
    lastSentAt_ = now;
    if (config_.sender) {
        auto sending = config_.sender->send(unique.front());
        co_await std::move(sending);
    }
    // Doesn't tell whether the relay took the notice, since the sender drops such failures.
    co_return true;
}

} // namespace zentrova::app
