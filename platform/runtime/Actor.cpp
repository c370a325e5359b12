/*
 * Ties an actor to its strand: creates it, runs bodies on it and tells whether the calling thread
 * is on it. The strand is held type-erased, so that test has to recover the concrete type first.
 */
#include "platform/runtime/Actor.hpp"

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdio>
#include <cstdlib>

namespace zentrova::platform {

namespace asio = boost::asio;

Actor::Actor()
    : strand_(Runtime::makeStrand()) {}

Actor::Actor(const Executor& executor)
    : strand_(Runtime::makeStrand(executor)) {}

bool Actor::isOnStrand() const {
    if (MainQueue::isQueueExecutor(strand_))
        return MainQueue::isDraining(strand_);
    // target() gives null when the strand holds another type, so the next candidate is tried.
    if (auto* s = strand_.target<asio::strand<asio::thread_pool::executor_type>>())
        return s->running_in_this_thread();
    if (auto* s = strand_.target<asio::strand<asio::io_context::executor_type>>())
        return s->running_in_this_thread();
    if (auto* s = strand_.target<asio::strand<Executor>>())
        return s->running_in_this_thread();
    // An executor of any other type counts as off the strand, so assertOnStrand aborts on it in
    // debug builds.
    return false;
}

void Actor::assertOnStrand() const {
#ifndef NDEBUG
    if (!isOnStrand()) {
        std::fputs("actor state touched off its strand\n", stderr);
        std::abort();
    }
#endif
}

Async<void> Actor::runIsolated(std::function<Async<void>()> body) {
    co_await Runtime::runOn(strand_, std::move(body));
}

} // namespace zentrova::platform
