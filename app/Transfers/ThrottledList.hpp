#pragma once
// A list computed at most once per lifetime and answered from its cache meanwhile; safe from any
// thread. The computation runs outside the lock, so two callers that miss at once both compute and
// the later store wins.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

class ThrottledList {
public:
    using Compute = std::function<std::vector<std::string>()>;

    ThrottledList(std::chrono::duration<double> seconds, Compute compute)
        : seconds_(seconds)
        , compute_(std::move(compute)) {}

    std::vector<std::string> get(std::chrono::system_clock::time_point now);
    std::vector<std::string> get() { return get(std::chrono::system_clock::now()); }

private:
    std::mutex lock_;
    std::chrono::duration<double> seconds_;
    Compute compute_;
    std::vector<std::string> value_;
    std::optional<std::chrono::system_clock::time_point> computedAt_;
};

} // namespace zentrova::app
