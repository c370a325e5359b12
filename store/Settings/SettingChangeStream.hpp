#pragma once
// The change stream of one setting: every value the store reports after the stream was made, kept
// without bound until the consumer takes it. It gives no initial value and never ends on its own;
// when its consumer drops it, the store's callback for it goes too. Take values from one task at a
// time.

#include "platform/runtime/Async.hpp"
#include "store/Settings/SettingValueConvertible.hpp"

#include <functional>
#include <memory>

namespace zentrova::store {

class SettingValueStream {
public:
    struct State;

    SettingValueStream(SettingValueStream&&) noexcept = default;
    SettingValueStream& operator=(SettingValueStream&&) noexcept;
    SettingValueStream(const SettingValueStream&) = delete;
    SettingValueStream& operator=(const SettingValueStream&) = delete;
    /// Runs the termination callback: the store forgets the stream.
    ~SettingValueStream();

    /// The next reported value; waits until there is one. Throws CancellationError when the waiting
    /// task is cancelled.
    platform::Async<SettingValue> next();

    /// A stream and the function that feeds it (any thread); `onTerminate` runs once when the stream
    /// goes away.
    static std::pair<SettingValueStream, std::function<void(const SettingValue&)>>
    make(std::function<void()> onTerminate);

private:
    explicit SettingValueStream(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

/// The typed form: a reported value that does not convert to T is skipped.
template <SettingValueConvertible T>
class SettingChangeStream {
public:
    explicit SettingChangeStream(SettingValueStream raw)
        : raw_(std::move(raw)) {}

    platform::Async<T> next() {
        for (;;) {
            SettingValue value = co_await raw_.next();
            if (auto typed = SettingValueTraits<T>::fromSettingValue(value))
                co_return std::move(*typed);
        }
    }

private:
    SettingValueStream raw_;
};

} // namespace zentrova::store
