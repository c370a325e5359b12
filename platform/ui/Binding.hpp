#pragma once
// Two-way access to a value that a view shows and a control changes (a switch's flag, a field's
// text), and a small shared cell that owns such a value. Bindings are read and written on the main
// thread; the host re-evaluates its view after a control wrote through one.

#include <functional>
#include <memory>
#include <utility>

namespace zentrova::ui {

/// A callback without arguments, run on the main thread (a click, a menu choice).
using Action = std::function<void()>;

template <typename T>
class Binding {
public:
    Binding()
        : Binding(constant(T{})) {}
    Binding(std::function<T()> get, std::function<void(T)> set)
        : get_(std::move(get))
        , set_(std::move(set)) {}

    /// A binding that always reads `value` and ignores writes.
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return get_ ? get_() : T{}; }
    void set(T value) const {
        if (set_)
            set_(std::move(value));
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

/// A value shared by a view and its host: copies refer to the same cell.
template <typename T>
class State {
public:
    explicit State(T initial = T{})
        : cell_(std::make_shared<T>(std::move(initial))) {}

    const T& get() const { return *cell_; }
    void set(T value) const { *cell_ = std::move(value); }
    Binding<T> binding() const {
        auto cell = cell_;
        return Binding<T>([cell] { return *cell; }, [cell](T v) { *cell = std::move(v); });
    }

private:
    std::shared_ptr<T> cell_;
};

} // namespace zentrova::ui
