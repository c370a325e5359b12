#include "kit/Realtime/PendingResult.hpp"

#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace zentrova::kit {

namespace asio = boost::asio;
using platform::Executor;

struct PendingAccess {
    static std::mutex& mutex(PendingResult& p) { return p.mutex_; }
    static bool& done(PendingResult& p) { return p.done_; }
    static std::function<void()>& complete(PendingResult& p) { return p.complete_; }
};

bool PendingResult::resolve(std::any value) {
    return deliver(std::move(value), nullptr);
}

bool PendingResult::fail(std::exception_ptr error) {
    return deliver({}, std::move(error));
}

bool PendingResult::isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool PendingResult::deliver(std::any value, std::exception_ptr error) {
    std::function<void()> complete;
    {
        std::lock_guard lock(mutex_);
        if (done_)
            return false;
        done_ = true;
        value_ = std::move(value);
        error_ = std::move(error);
        complete = std::move(complete_);
        complete_ = nullptr;
    }
    if (complete)
        complete();
    return true;
}

namespace {

struct WaitInitiation {
    std::shared_ptr<PendingResult> pending;
    std::function<void()> onCancel;
    Executor executor;

    template <typename Handler>
    void operator()(Handler handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto target = asio::get_associated_executor(handler, executor);
        // The handler is move-only; it lives in a shared box so that the completion, a plain
        // std::function, can own it.
        auto box =
            std::make_shared<platform::MoveOnlyFunction<void()>>([h = std::move(handler)]() mutable { h(); });
        auto post = [box, target, slot]() mutable {
            asio::post(target, [box, slot]() mutable {
                if (slot.is_connected())
                    slot.clear();
                (*box)();
            });
        };
        bool ready = false;
        {
            std::lock_guard lock(PendingAccess::mutex(*pending));
            if (PendingAccess::done(*pending))
                ready = true;
            else
                PendingAccess::complete(*pending) = post;
        }
        if (ready) {
            post();
            return;
        }
        if (slot.is_connected() && onCancel) {
            std::weak_ptr<PendingResult> weak = pending;
            slot.assign([weak, cancel = onCancel](asio::cancellation_type) {
                if (auto p = weak.lock(); p && !p->isDone())
                    cancel();
            });
        }
    }
};

template <typename Token>
auto waitForDelivery(std::shared_ptr<PendingResult> pending, std::function<void()> onCancel,
                     Executor executor, Token token) {
    return asio::async_initiate<Token, void()>(
        WaitInitiation{std::move(pending), std::move(onCancel), executor}, token);
}

} // namespace

platform::Async<std::any> PendingResult::wait(std::shared_ptr<PendingResult> pending,
                                              std::function<void()> onCancel) {
    auto executor = co_await asio::this_coro::executor;
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none && onCancel && !pending->isDone())
        onCancel();
    bool aborted = false;
    try {
        co_await waitForDelivery(pending, std::move(onCancel), executor, asio::use_awaitable);
    } catch (const boost::system::system_error& error) {
        // A task cancelled before it suspends never reaches the initiation.
        if (error.code() != asio::error::operation_aborted)
            throw;
        aborted = true;
    }
    if (aborted)
        throw platform::CancellationError();
    std::lock_guard lock(pending->mutex_);
    if (pending->error_)
        std::rethrow_exception(pending->error_);
    co_return pending->value_;
}

} // namespace zentrova::kit
