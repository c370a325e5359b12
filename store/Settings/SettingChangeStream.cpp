#include "store/Settings/SettingChangeStream.hpp"

#include "platform/runtime/AsyncChannel.hpp"

namespace zentrova::store {

struct SettingValueStream::State {
    explicit State(std::function<void()> terminate)
        : onTerminate(std::move(terminate)) {}

    // Never finished: the stream ends only when its consumer lets go of it.
    platform::AsyncChannel<SettingValue> values;
    std::function<void()> onTerminate;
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
            alive->values.send(value);
    };
    return {SettingValueStream(std::move(state)), std::move(feed)};
}

platform::Async<SettingValue> SettingValueStream::next() {
    auto state = state_;
    // The channel is never finished, so it yields a value or throws CancellationError.
    auto value = co_await state->values.next();
    if (!value)
        throw platform::CancellationError();
    co_return std::move(*value);
}

} // namespace zentrova::store
