#pragma once
// Observable state for the application's models. A `Published<T>` is one observable property: a read
// inside a tracking scope registers that scope for the property, and a write notifies the scopes that
// read it only when the value really changes (values compare by `==`; callbacks, task handles and
// shared references to services are not compared, so assigning one always notifies). A tracking
// scope fires once, at the first change of anything it read, and is then gone; a host that wants to
// follow a view tracks its body again at every evaluation. `observe` follows every change of every
// property of the registrar. Main thread only.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace zentrova::platform {
class TaskHandle;
}

namespace zentrova::app {

class ObservationRegistrar {
public:
    using Token = std::uint64_t;

    ObservationRegistrar();
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;
    ~ObservationRegistrar();

    /// Runs `body`, recording which properties of this registrar it read; `onChange` runs once, right
    /// after the first later change of one of them. Nested scopes each record their own reads.
    void track(const std::function<void()>& body, std::function<void()> onChange);
    /// `onChange` after every change of any property, until `cancel`.
    Token observe(std::function<void()> onChange);
    void cancel(Token token);

    /// Called by the properties.
    void didRead(const void* property);
    void didChange(const void* property);

private:
    struct State;
    std::unique_ptr<State> state_;
};

namespace detail {
template <typename T>
struct IsComparedByReference : std::false_type {};
template <typename R, typename... A>
struct IsComparedByReference<std::function<R(A...)>> : std::true_type {};
template <typename T>
struct IsComparedByReference<std::shared_ptr<T>> : std::true_type {};
template <>
struct IsComparedByReference<platform::TaskHandle> : std::true_type {};

template <typename T>
bool samePublishedValue(const T& a, const T& b) {
    if constexpr (IsComparedByReference<T>::value || !std::equality_comparable<T>)
        return false;
    else
        return a == b;
}
} // namespace detail

template <typename T>
class Published {
public:
    Published(ObservationRegistrar& registrar, T initial = T{})
        : registrar_(&registrar)
        , value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const {
        registrar_->didRead(this);
        return value_;
    }
    /// The value without registering the reader (for the model's own bookkeeping).
    const T& peek() const { return value_; }

    /// Stores `value`; notifies only when it differs from the current one. True when it notified.
    bool set(T value) {
        if (detail::samePublishedValue(value_, value))
            return false;
        value_ = std::move(value);
        registrar_->didChange(this);
        return true;
    }
    /// A compound change (a counter incremented, a set grown): one notification when the value
    /// changed.
    template <typename F>
    bool update(F&& change) {
        T next = value_;
        std::forward<F>(change)(next);
        return set(std::move(next));
    }

private:
    ObservationRegistrar* registrar_;
    T value_;
};

} // namespace zentrova::app
