#pragma once
// Wall and monotonic time, injected everywhere time matters, with a manual clock tests advance.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace zentrova::platform {

class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;

    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock() = default;

    virtual WallTime now() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;
    /// Milliseconds since 1970 of `now()`.
    std::int64_t nowMs() const;
};

class SystemClock final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
    /// The process-wide instance.
    static SystemClock& shared();
};

/// A clock that stands still until a test advances it; wall and monotonic time move together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime start = WallTime(std::chrono::milliseconds(1'700'000'000'000)));
    WallTime now() const override;
    MonotonicTime monotonicNow() const override;
    void advance(std::chrono::nanoseconds by);
    /// Moves only the wall clock (a user changing the time); monotonic time is unaffected.
    void setWallTime(WallTime to);

private:
    mutable std::mutex mutex_;
    WallTime wall_;
    MonotonicTime monotonic_;
};

} // namespace zentrova::platform
