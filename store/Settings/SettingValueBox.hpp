#pragma once
// The current value of one typed setting for a settings screen, on the main thread: it starts with
// the store's value, follows every change the store reports through a task on the main queue, and
// writes through the store when the screen assigns. A write the store refuses is dropped: the box
// shows the assigned value until the next reported change replaces it.

#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Settings/SettingsStore.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace zentrova::store {

template <SettingValueConvertible T>
class SettingValueBox : public std::enable_shared_from_this<SettingValueBox<T>> {
public:
    /// A box over `store` (std::invalid_argument without one); its task runs on `queue`.
    static std::shared_ptr<SettingValueBox> make(SettingKey<T> key, std::shared_ptr<SettingsStore> store,
                                                 platform::MainQueue& queue) {
        if (!store)
            throw std::invalid_argument("a setting's box needs its settings store");
        auto box = std::shared_ptr<SettingValueBox>(new SettingValueBox(std::move(key), std::move(store)));
        box->start(queue);
        return box;
    }

    SettingValueBox(const SettingValueBox&) = delete;
    SettingValueBox& operator=(const SettingValueBox&) = delete;
    /// Releasing the box cancels its task.
    ~SettingValueBox() { observation_.cancel(); }

    const T& value() const { return value_; }
    /// Shows `value` without writing the store.
    void setValue(T value) {
        value_ = std::move(value);
        if (onChange_)
            onChange_();
    }
    /// Shows `value` and writes it through the store; a refusal is dropped.
    void write(T value) {
        setValue(value);
        try {
            store_->set(key_, value);
        } catch (const std::exception&) {
            // A refused write is dropped: the next change the store reports replaces what is shown.
        }
    }
    /// Called on the main thread after every change of the shown value (the view's redraw).
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    const SettingKey<T>& key() const { return key_; }
    const std::shared_ptr<SettingsStore>& store() const { return store_; }
    const platform::TaskHandle& observation() const { return observation_; }

private:
    SettingValueBox(SettingKey<T> key, std::shared_ptr<SettingsStore> store)
        : value_(store->value(key))
        , key_(std::move(key))
        , store_(std::move(store)) {}

    void start(platform::MainQueue& queue) {
        // The stream is made now, so no change after construction is missed; the task holds the box
        // only weakly and ends with its stream when cancelled.
        auto stream = std::make_shared<SettingChangeStream<T>>(store_->observe(key_));
        std::weak_ptr<SettingValueBox> weak = this->weak_from_this();
        observation_ =
            platform::Runtime::spawn(queue.executor(), [stream, weak] { return follow(stream, weak); });
    }

    static platform::Async<void> follow(std::shared_ptr<SettingChangeStream<T>> stream,
                                        std::weak_ptr<SettingValueBox> weak) {
        for (;;) {
            T value = co_await stream->next();
            auto box = weak.lock();
            if (!box)
                co_return;
            box->setValue(std::move(value));
        }
    }

    T value_;
    SettingKey<T> key_;
    std::shared_ptr<SettingsStore> store_;
    platform::TaskHandle observation_;
    std::function<void()> onChange_;
};

} // namespace zentrova::store
