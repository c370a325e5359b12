#include "platform/runtime/MainQueue.hpp"

#include "platform/runtime/MainQueueWork.hpp"
#include "platform/runtime/MoveOnlyFunction.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detail/call_stack.hpp>
#include <boost/asio/detail/scheduler.hpp>
#include <boost/asio/detail/thread_context.hpp>
#include <boost/asio/detail/thread_info_base.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace zentrova::platform {

namespace asio = boost::asio;

namespace {
using Work = MoveOnlyFunction<void()>;

thread_local const MainQueue::State* currentQueue = nullptr;

/// asio recycles the memory of coroutine frames, posted handlers and cancellation slots through the
/// running thread's info, which only its own schedulers install. While a queue runs handlers its
/// thread has one too (kept for the thread's life), so a request answered on the main thread
/// reuses the frames of the one before instead of allocating each anew. Blocks go back to the heap
/// when the cache is full or the thread ends; one freed on another thread goes there instead.
class RecyclingScope {
public:
    RecyclingScope()
        : context_(nullptr, threadInfo()) {}
    RecyclingScope(const RecyclingScope&) = delete;
    RecyclingScope& operator=(const RecyclingScope&) = delete;

private:
    using Stack = asio::detail::call_stack<asio::detail::thread_context, asio::detail::thread_info_base>;
    static asio::detail::thread_info_base& threadInfo() {
        thread_local asio::detail::thread_info_base info;
        return info;
    }
    Stack::context context_;
};

#ifndef NDEBUG
/// Debug builds pause a push from a thread other than the queue's this long after it lets the queue's
/// lock go, when the environment asks (ZENTROVA_TEST_MAIN_QUEUE_PUSH_PAUSE_MS, read once before main):
/// a test run with it widens the window in which the queue's thread runs the work, ends and destroys
/// the queue under the pushing thread, so the suite shows the queue survives that.
const std::chrono::milliseconds pushPause = [] {
    const char* text = std::getenv("ZENTROVA_TEST_MAIN_QUEUE_PUSH_PAUSE_MS");
    return std::chrono::milliseconds(text != nullptr ? std::max(0L, std::strtol(text, nullptr, 10)) : 0L);
}();
#endif

void pauseAfterPush([[maybe_unused]] bool fromQueueThread) {
#ifndef NDEBUG
    if (pushPause.count() > 0 && !fromQueueThread)
        std::this_thread::sleep_for(pushPause);
#endif
}

/// An execution context whose teardown the queue controls (asio keeps shutdown protected).
class QueueContext : public asio::execution_context {
public:
    void shutDownServices() {
        // A timer or socket bound to the queue brings asio's reactor into this context, and with it
        // a scheduler whose own thread completes their operations. That thread is stopped and
        // joined first: the reactor's shutdown takes its pending operations away without a lock
        // the thread honours, and a socket's read finishing on it then ran in freed memory. The
        // scheduler's second shutdown, in the context's, finds no thread and destroys what the
        // reactor handed it.
        if (asio::has_service<asio::detail::scheduler>(*this))
            asio::use_service<asio::detail::scheduler>(*this).shutdown();
        shutdown();
    }
    void destroyServices() { destroy(); }
};

/// A wake handler and how many posts are calling it now (under the queue's mutex): its replacement
/// waits for those calls to end.
struct WakeHandler {
    std::function<void()> call;
    std::size_t calls = 0;
};

/// The wake handler a post on this thread is calling, if any.
thread_local const WakeHandler* wakeOnThisThread = nullptr;

} // namespace

/// Executors and hops hold the state, so it outlives the queue; the queue's end only closes it. Work
/// posted to a closed state is destroyed on the posting thread, outside the lock, and never runs.
struct MainQueue::State : std::enable_shared_from_this<MainQueue::State> {
    QueueContext context; // hosts the services of timers bound to the queue
    std::mutex mutex;
    std::deque<Work> queue;             // under mutex
    std::shared_ptr<WakeHandler> wake;  // under mutex
    std::condition_variable wakesEnded; // a call of a replaced handler ended
    bool closed = false;                // under mutex; set by the queue's end

    // Descriptor waits: one epoll set, each descriptor registered one-shot for the directions it
    // is waited on. The wake-up descriptor in the set ends a `runUntil` sleep when work arrives.
    static constexpr std::uint64_t wakeMark = UINT64_MAX;
    struct Waits {
        std::function<void()> read;
        std::function<void()> write;
        bool registered = false;
    };
    int poller = -1;
    int wakeFd = -1;
    std::atomic<std::thread::id> drainer{}; // the thread that drains the queue, once one has
    std::atomic<bool> sleeping{false};      // a `runUntil` waits in the set
    std::atomic<std::size_t> waitCount{0};  // descriptors with a wait
    std::unordered_map<int, Waits> waits;   // under mutex

    State() {
        poller = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (poller < 0 || wakeFd < 0)
            throw std::runtime_error("main queue: cannot create its descriptor set");
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = wakeMark;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, wakeFd, &event);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        // The last holder lets go, on whatever thread: the services were shut down when the queue
        // ended, and they go here, while the rest of the state still exists.
        context.destroyServices();
        ::close(wakeFd);
        ::close(poller);
    }

    /// Queues `work`, or destroys it here when the queue has ended. The caller holds the state; after
    /// the lock is let go only the wake-up descriptor (which lives as long as the state) and the wake
    /// handler are touched, the handler counted as called from under the lock until its call ends.
    void push(Work work) {
        std::shared_ptr<WakeHandler> wakeCopy;
        bool wakeSleeper = false;
        bool fromQueueThread = false;
        {
            std::unique_lock lock(mutex);
            if (closed) {
                lock.unlock();
                work = Work(); // what it owns may post here again, which takes the lock
                return;
            }
            queue.push_back(std::move(work));
            if (wake) {
                wakeCopy = wake;
                ++wakeCopy->calls;
            }
            wakeSleeper = sleeping.load();
            fromQueueThread = drainer.load() == std::this_thread::get_id();
        }
        pauseAfterPush(fromQueueThread);
        if (wakeSleeper) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        }
        if (wakeCopy)
            callWake(*wakeCopy);
    }

    /// Calls `handler` for a post that counted the call, and then lets a replacement waiting for the
    /// call go on.
    void callWake(WakeHandler& handler) {
        struct Ending {
            State& state;
            WakeHandler& handler;
            const WakeHandler* previous;
            ~Ending() {
                wakeOnThisThread = previous;
                std::lock_guard lock(state.mutex);
                --handler.calls;
                state.wakesEnded.notify_all();
            }
        } ending{*this, handler, std::exchange(wakeOnThisThread, &handler)};
        handler.call();
    }

    /// Takes the wake handler out, under the lock `lock` holds, and waits for the posts calling it to
    /// end (but the one this thread is inside, if any); returns it, to go outside the lock.
    std::shared_ptr<WakeHandler> takeWake(std::unique_lock<std::mutex>& lock,
                                          std::shared_ptr<WakeHandler> next) {
        std::shared_ptr<WakeHandler> previous = std::exchange(wake, std::move(next));
        if (previous) {
            const std::size_t own = wakeOnThisThread == previous.get() ? 1 : 0;
            wakesEnded.wait(lock, [&] { return previous->calls <= own; });
        }
        return previous;
    }

    /// Registers the descriptor for the directions it is waited on; under mutex.
    bool arm(int fd, Waits& w) {
        epoll_event event{};
        event.events = EPOLLONESHOT | (w.read ? EPOLLIN : 0u) | (w.write ? EPOLLOUT : 0u);
        event.data.u64 = static_cast<std::uint64_t>(fd);
        // A descriptor closed without `forget` left the set by itself; one that is new under a
        // number still listed is added afresh.
        if (w.registered && ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event) == 0)
            return true;
        if (::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event) == 0 ||
            (errno == EEXIST && ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &event) == 0)) {
            w.registered = true;
            return true;
        }
        return false;
    }

    /// Runs the waits that `events` report ready, on this thread.
    std::size_t dispatch(const epoll_event* events, int count) {
        std::vector<std::function<void()>> ready;
        {
            std::lock_guard lock(mutex);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.u64 == wakeMark) {
                    std::uint64_t value = 0;
                    [[maybe_unused]] auto read = ::read(wakeFd, &value, sizeof value);
                    continue;
                }
                const int fd = static_cast<int>(events[i].data.u64);
                auto it = waits.find(fd);
                if (it == waits.end())
                    continue;
                Waits& w = it->second;
                const bool had = w.read || w.write;
                const bool failed = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
                if (w.read && (failed || (events[i].events & EPOLLIN)))
                    ready.push_back(std::exchange(w.read, nullptr));
                if (w.write && (failed || (events[i].events & EPOLLOUT)))
                    ready.push_back(std::exchange(w.write, nullptr));
                // One-shot: the registration is off now; a direction still waited on arms it again,
                // and one that cannot be armed is told at once (its owner then meets the failure).
                if ((w.read || w.write) && !arm(fd, w)) {
                    w.registered = false;
                    if (w.read)
                        ready.push_back(std::exchange(w.read, nullptr));
                    if (w.write)
                        ready.push_back(std::exchange(w.write, nullptr));
                }
                if (had && !w.read && !w.write)
                    waitCount.fetch_sub(1);
            }
        }
        const State* previous = currentQueue;
        currentQueue = this;
        {
            RecyclingScope recycling;
            for (auto& run : ready)
                run();
        }
        currentQueue = previous;
        return ready.size();
    }

    std::size_t runReady() {
        if (waitCount.load() == 0)
            return 0;
        std::array<epoll_event, 64> events{};
        const int count = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 0);
        return count > 0 ? dispatch(events.data(), count) : 0;
    }
};

namespace {

/// Holds the queue's state, so a post through it after the queue ended finds the state closed.
class QueueExecutor {
public:
    explicit QueueExecutor(std::shared_ptr<MainQueue::State> state)
        : state_(std::move(state)) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return state_->context; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QueueExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <typename F>
    void execute(F&& f) const {
        state_->push(Work(std::forward<F>(f)));
    }

    MainQueue::State* state() const { return state_.get(); }

    friend bool operator==(const QueueExecutor& a, const QueueExecutor& b) noexcept {
        return a.state_ == b.state_;
    }
    friend bool operator!=(const QueueExecutor& a, const QueueExecutor& b) noexcept {
        return a.state_ != b.state_;
    }

private:
    std::shared_ptr<MainQueue::State> state_;
};

static_assert(asio::execution::is_executor<QueueExecutor>::value);

} // namespace

MainQueue::MainQueue()
    : state_(std::make_shared<State>()) {}

namespace {

/// Destroys whatever is queued, outside the lock; the queue is closed, so nothing is queued again.
void dropQueued(MainQueue::State& state) {
    std::deque<Work> leftover;
    {
        std::lock_guard lock(state.mutex);
        leftover.swap(state.queue);
    }
}

} // namespace

MainQueue::~MainQueue() {
    // Closed first: from here a post destroys its work on the posting thread. What the queue held
    // (descriptor waits, the wake handler, queued handlers) goes outside the lock, since dropping
    // it may end an owner that then posts here or forgets its descriptors.
    {
        std::unordered_map<int, State::Waits> waits;
        std::shared_ptr<WakeHandler> wake;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            waits.swap(state_->waits);
            state_->waitCount = 0;
            wake.swap(state_->wake);
        }
    }
    // Handlers still queued may own coroutine frames, whose timers live in the context's services:
    // they go while those services still run. Shutting the services down destroys their pending
    // operations; the services themselves stay, shut down, until the last executor lets the state
    // go, so a frame that a hop or a blocking call still holds destroys its timers into them.
    dropQueued(*state_);
    state_->context.shutDownServices();
}

MainQueue& MainQueue::shared() {
    static MainQueue* queue = new MainQueue(); // lives until exit; handlers may run during teardown
    return *queue;
}

Executor MainQueue::executor() const {
    return Executor(QueueExecutor(state_));
}

void MainQueue::post(std::function<void()> work) const {
    state_->push(Work(std::move(work)));
}

std::size_t MainQueue::drain() {
    return runReadyWaits() + drainQueued();
}

std::size_t MainQueue::drainQueued() {
    state_->drainer = std::this_thread::get_id();
    const State* previous = currentQueue;
    currentQueue = state_.get();
    RecyclingScope recycling;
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
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<epoll_event, 64> events{};
    int ready = 0;
    for (;;) {
        // What the last sleep reported runs first; afterwards only what was ready all along.
        if (ready > 0)
            state_->dispatch(events.data(), ready);
        else
            runReadyWaits();
        drainQueued();
        if (done())
            return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return done();
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->queue.empty()) {
                ready = 0;
                continue;
            }
            state_->sleeping = true; // from here a post writes the wake-up descriptor
        }
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        ready = ::epoll_wait(state_->poller, events.data(), static_cast<int>(events.size()),
                             static_cast<int>(std::min<std::int64_t>(milliseconds, 60'000)));
        state_->sleeping = false;
        if (ready < 0)
            ready = 0; // interrupted by a signal
    }
}

int MainQueue::readinessDescriptor() const {
    return state_->poller;
}

std::size_t MainQueue::runReadyWaits() {
    state_->drainer = std::this_thread::get_id();
    return state_->runReady();
}

std::optional<MainQueue::DescriptorWaits> MainQueue::descriptorWaits(const Executor& executor) {
    const auto* queue = executor.target<QueueExecutor>();
    if (queue == nullptr)
        return std::nullopt;
    DescriptorWaits waits;
    waits.state_ = queue->state()->weak_from_this();
    return waits;
}

bool MainQueue::DescriptorWaits::wait(int fd, bool forWriting, std::function<void()> ready) const {
    auto state = state_.lock();
    if (!state || fd < 0 || !ready)
        return false;
    // A replaced or refused callback goes after the lock: what it holds may forget descriptors here.
    std::function<void()> dropped;
    std::lock_guard lock(state->mutex);
    if (state->closed)
        return false;
    auto& w = state->waits[fd];
    const bool had = w.read || w.write;
    auto& slot = forWriting ? w.write : w.read;
    dropped = std::exchange(slot, std::move(ready));
    if (!state->arm(fd, w)) {
        std::swap(slot, dropped);
        if (!w.read && !w.write && !w.registered)
            state->waits.erase(fd);
        return false;
    }
    if (!had)
        state->waitCount.fetch_add(1);
    return true;
}

void MainQueue::DescriptorWaits::forget(int fd) const {
    auto state = state_.lock();
    if (!state)
        return;
    State::Waits dropped;
    {
        std::lock_guard lock(state->mutex);
        auto it = state->waits.find(fd);
        if (it == state->waits.end())
            return;
        if (it->second.read || it->second.write)
            state->waitCount.fetch_sub(1);
        if (it->second.registered)
            ::epoll_ctl(state->poller, EPOLL_CTL_DEL, fd, nullptr);
        dropped = std::move(it->second);
        state->waits.erase(it);
    }
}

void MainQueue::setWakeHandler(std::function<void()> wake) {
    auto next = wake ? std::make_shared<WakeHandler>(WakeHandler{std::move(wake)}) : nullptr;
    std::shared_ptr<WakeHandler> previous;
    {
        std::unique_lock lock(state_->mutex);
        previous = state_->takeWake(lock, std::move(next));
    }
    // The handler replaced goes here, outside the lock.
}

bool MainQueue::isCurrent() const {
    return currentQueue == state_.get();
}

void MainQueue::checkThread(const State* state) {
    if (currentQueue == state)
        return;
    const auto drainer = state->drainer.load();
    if (drainer == std::thread::id() || drainer == std::this_thread::get_id())
        return;
    std::fputs("main queue state touched off its thread\n", stderr);
    std::abort();
}

void MainQueue::checkThread(const Executor& executor) {
    if (const auto* queue = executor.target<QueueExecutor>())
        checkThread(queue->state());
}

bool MainQueue::isQueueExecutor(const Executor& executor) {
    return executor.target<QueueExecutor>() != nullptr;
}

bool MainQueue::isDraining(const Executor& executor) {
    const auto* queue = executor.target<QueueExecutor>();
    return queue != nullptr && currentQueue == queue->state();
}

bool MainQueue::isDrainingAny() {
    return currentQueue != nullptr;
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

void runAsQueueWork(MainQueue& queue, const std::function<void()>& work) {
    const Executor executor = queue.executor();
    MainQueue::State* state = executor.target<QueueExecutor>()->state();
    state->drainer = std::this_thread::get_id();
    struct Current {
        const MainQueue::State* previous = currentQueue;
        explicit Current(const MainQueue::State* now) { currentQueue = now; }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
        ~Current() { currentQueue = previous; }
    } current(state);
    RecyclingScope recycling;
    work();
}

} // namespace zentrova::platform
