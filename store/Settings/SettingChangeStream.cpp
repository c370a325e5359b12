#include "store/Settings/SettingChangeStream.hpp"

#include "platform/runtime/Runtime.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>

namespace zentrova::store {

namespace asio = boost::asio;

struct SettingValueStream::State {
    explicit State(std::function<void()> terminate)
        : signal(platform::Runtime::pool(), 1)
        , onTerminate(std::move(terminate)) {}

    std::mutex lock;
    std::deque<SettingValue> values;
    // Holds at most one wake-up: a value arrived since the consumer last looked.
    asio::experimental::concurrent_channel<void(boost::system::error_code)> signal;
    std::function<void()> onTerminate;

    void push(const SettingValue& value) {
        {
            std::lock_guard guard(lock);
            values.push_back(value);
        }
        signal.try_send(boost::system::error_code{});
    }
    std::optional<SettingValue> pop() {
        std::lock_guard guard(lock);
        if (values.empty())
            return std::nullopt;
        SettingValue value = std::move(values.front());
        values.pop_front();
        return value;
    }
};

SettingValueStream::SettingValueStream(std::shared_ptr<State> state)
    : state_(std::move(state)) {}

SettingValueStream& SettingValueStream::operator=(SettingValueStream&& other) noexcept {
    if (this != &other) {
        if (state_ && state_->onTerminate)
            state_->onTerminate();
        state_ = std::move(other.state_);
    }
    return *this;
}

SettingValueStream::~SettingValueStream() {
    if (state_ && state_->onTerminate)
        state_->onTerminate();
}

std::pair<SettingValueStream, std::function<void(const SettingValue&)>>
SettingValueStream::make(std::function<void()> onTerminate) {
    auto state = std::make_shared<State>(std::move(onTerminate));
    // The feeding function holds the state only weakly: once the stream is gone, feeding is a no-op.
    std::weak_ptr<State> weak = state;
    auto feed = [weak](const SettingValue& value) {
        if (auto alive = weak.lock())
            alive->push(value);
    };
    return {SettingValueStream(std::move(state)), std::move(feed)};
}

platform::Async<SettingValue> SettingValueStream::next() {
    auto state = state_;
    for (;;) {
        if (auto value = state->pop())
            co_return std::move(*value);
        boost::system::error_code ec;
        co_await state->signal.async_receive(asio::redirect_error(asio::use_awaitable, ec));
        auto cancelled = co_await asio::this_coro::cancellation_state;
        if (cancelled.cancelled() != asio::cancellation_type::none || ec == asio::error::operation_aborted)
            throw platform::CancellationError();
    }
}

} // namespace zentrova::store
