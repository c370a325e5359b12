#pragma once
// A type-erased callable that may own move-only state (asio's completion handlers cannot be copied).
// A small callable (a posted asio handler, a coroutine's completion) is kept inside the object, so
// queueing or storing one allocates nothing; a larger one, or one whose move may throw, is kept on
// the heap.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zentrova::platform {

template <typename Signature>
class MoveOnlyFunction;

template <typename R, typename... Args>
class MoveOnlyFunction<R(Args...)> {
public:
    MoveOnlyFunction() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MoveOnlyFunction>>>
    MoveOnlyFunction(F&& f) {
        using Stored = std::decay_t<F>;
        if constexpr (storedInline<Stored>) {
            new (buffer_) Stored(std::forward<F>(f));
            ops_ = &inlineOps<Stored>;
        } else {
            *reinterpret_cast<Stored**>(buffer_) = new Stored(std::forward<F>(f));
            ops_ = &heapOps<Stored>;
        }
    }
    MoveOnlyFunction(MoveOnlyFunction&& other) noexcept { takeFrom(other); }
    MoveOnlyFunction& operator=(MoveOnlyFunction&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }
    MoveOnlyFunction(const MoveOnlyFunction&) = delete;
    MoveOnlyFunction& operator=(const MoveOnlyFunction&) = delete;
    ~MoveOnlyFunction() { reset(); }

    R operator()(Args... args) { return ops_->call(buffer_, std::forward<Args>(args)...); }
    explicit operator bool() const { return ops_ != nullptr; }

private:
    static constexpr std::size_t inlineSize = 6 * sizeof(void*);
    static constexpr std::size_t inlineAlignment = alignof(std::max_align_t);
    template <typename F>
    static constexpr bool
        storedInline = (sizeof(F) <= inlineSize) &&
                       (alignof(F) <= inlineAlignment) && std::is_nothrow_move_constructible_v<F>;

    /// What the stored callable's type knows: `relocate` moves it from one buffer into another (which
    /// it leaves empty), `destroy` ends it.
    struct Ops {
        R (*call)(void* buffer, Args&&... args);
        void (*relocate)(void* from, void* to) noexcept;
        void (*destroy)(void* buffer) noexcept;
    };
    template <typename F>
    static constexpr Ops inlineOps{
        [](void* buffer, Args&&... args) -> R {
            return (*static_cast<F*>(buffer))(std::forward<Args>(args)...);
        },
        [](void* from, void* to) noexcept {
            new (to) F(std::move(*static_cast<F*>(from)));
            static_cast<F*>(from)->~F();
        },
        [](void* buffer) noexcept { static_cast<F*>(buffer)->~F(); },
    };
    template <typename F>
    static constexpr Ops heapOps{
        [](void* buffer, Args&&... args) -> R {
            return (**static_cast<F**>(buffer))(std::forward<Args>(args)...);
        },
        [](void* from, void* to) noexcept { *static_cast<F**>(to) = *static_cast<F**>(from); },
        [](void* buffer) noexcept { delete *static_cast<F**>(buffer); },
    };

    void takeFrom(MoveOnlyFunction& other) noexcept {
        if (other.ops_ == nullptr)
            return;
        other.ops_->relocate(other.buffer_, buffer_);
        ops_ = std::exchange(other.ops_, nullptr);
    }
    void reset() noexcept {
        if (const Ops* ops = std::exchange(ops_, nullptr))
            ops->destroy(buffer_);
    }

    alignas(inlineAlignment) unsigned char buffer_[inlineSize];
    const Ops* ops_ = nullptr;
};

} // namespace zentrova::platform
