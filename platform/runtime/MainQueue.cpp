#include "platform/runtime/MainQueue.hpp"

#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {
using Work = MoveOnlyFunction<void()>;

thread_local const MainQueue::State* currentQueue = nullptr;

/// An execution context whose teardown the queue controls (asio keeps shutdown protected).
class QueueContext : public asio::execution_context {
public:
    void shutDownServices() { shutdown(); }
    void destroyServices() { destroy(); }
};

} // namespace

struct MainQueue::State {
    QueueContext context; // hosts the services of timers bound to the queue
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Work> queue;
    std::function<void()> wake;

    void push(Work work) {
        std::function<void()> wakeCopy;
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(work));
            wakeCopy = wake;
        }
        arrived.notify_all();
        if (wakeCopy)
            wakeCopy();
    }
};

namespace {

class QueueExecutor {
public:
    explicit QueueExecutor(MainQueue::State* state)
        : state_(state) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return state_->context; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QueueExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <typename F>
    void execute(F&& f) const {
        state_->push(Work(std::forward<F>(f)));
    }

    const MainQueue::State* state() const { return state_; }

    friend bool operator==(const QueueExecutor& a, const QueueExecutor& b) noexcept {
        return a.state_ == b.state_;
    }
    friend bool operator!=(const QueueExecutor& a, const QueueExecutor& b) noexcept {
        return a.state_ != b.state_;
    }

private:
    MainQueue::State* state_;
};

static_assert(asio::execution::is_executor<QueueExecutor>::value);

} // namespace

MainQueue::MainQueue()
    : state_(std::make_shared<State>()) {}

namespace {

/// Destroys whatever is queued, and what destroying it queues in turn.
void dropQueued(MainQueue::State& state) {
    for (;;) {
        std::deque<Work> leftover;
        {
            std::lock_guard lock(state.mutex);
            leftover.swap(state.queue);
        }
        if (leftover.empty())
            return;
        leftover.clear();
    }
}

} // namespace

MainQueue::~MainQueue() {
    // Handlers still queued may own coroutine frames, whose timers live in the context's services:
    // they go while those services still exist. Shutting the services down destroys their pending
    // operations, and asio posts the destruction of a coroutine's frames to its executor, so the
    // queue is emptied again before the services themselves are destroyed.
    dropQueued(*state_);
    state_->context.shutDownServices();
    dropQueued(*state_);
    state_->context.destroyServices();
    dropQueued(*state_);
}

MainQueue& MainQueue::shared() {
    static MainQueue* queue = new MainQueue(); // lives until exit; handlers may run during teardown
    return *queue;
}

Executor MainQueue::executor() const {
    return Executor(QueueExecutor(state_.get()));
}

void MainQueue::post(std::function<void()> work) const {
    state_->push(Work(std::move(work)));
}

std::size_t MainQueue::drain() {
    const State* previous = currentQueue;
    currentQueue = state_.get();
    std::size_t ran = 0;
    for (;;) {
        Work next;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty())
                break;
            next = std::move(state_->queue.front());
            state_->queue.pop_front();
        }
        next();
        ++ran;
    }
    currentQueue = previous;
    return ran;
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain();
        if (done())
            return true;
        std::unique_lock lock(state_->mutex);
        if (!state_->arrived.wait_until(lock, deadline, [&] { return !state_->queue.empty(); }))
            return done();
    }
}

void MainQueue::setWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
}

bool MainQueue::isCurrent() const {
    return currentQueue == state_.get();
}

bool MainQueue::isQueueExecutor(const Executor& executor) {
    return executor.target<QueueExecutor>() != nullptr;
}

bool MainQueue::isDraining(const Executor& executor) {
    const auto* queue = executor.target<QueueExecutor>();
    return queue != nullptr && currentQueue == queue->state();
}

void runToCompletion(MainQueue& queue, std::function<Async<void>()> body, std::chrono::milliseconds timeout) {
    std::atomic<bool> finished{false};
    std::exception_ptr error;
    asio::co_spawn(queue.executor(), std::move(body), [&](std::exception_ptr e) {
        error = e;
        finished = true;
    });
    if (!queue.runUntil([&] { return finished.load(); }, timeout))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
}

} // namespace zentrova::platform
