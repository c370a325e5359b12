#pragma once
// How fast a quota window is being spent against an even spend over the window, with the time until
// it runs out and whether it lasts to the reset, as reported or derived.

#include "kit/Usage/UsagePaceConfidence.hpp"
#include "platform/WireEnum.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageQuotaPace {
    enum class Direction { normal, fast, slow };

    /// Share of the window an even spend would have used by now, percent.
    std::optional<double> expectedUsedPercent{};
    /// Used minus expected, percentage points; positive is faster than even.
    std::optional<double> deltaPercent{};
    Direction direction = Direction::normal;
    UsagePaceConfidence confidence = UsagePaceConfidence::low;
    /// Until the window is used up at the current pace.
    std::optional<std::chrono::duration<double>> eta{};
    std::optional<bool> willLastToReset{};

    bool isReferenceOnly() const { return confidence == UsagePaceConfidence::low; }
    /// "快 %lld%" or "富余 %lld%" from 2 points on, else "正常"; wrapped "%@ · 参考" at low confidence.
    std::optional<std::string> text() const;
    /// "约 … 后用完" in minutes, hours (and minutes) or days; wrapped "%@（参考）" at low confidence.
    std::optional<std::string> etaText() const;
    /// "可撑到重置" or "撑不到重置".
    std::optional<std::string> willLastText() const;

    friend bool operator==(const UsageQuotaPace&, const UsageQuotaPace&) = default;
};

inline constexpr auto usageQuotaPaceDirectionNames = platform::makeWireTable<UsageQuotaPace::Direction>(
    std::pair{UsageQuotaPace::Direction::normal, "normal"},
    std::pair{UsageQuotaPace::Direction::fast, "fast"}, std::pair{UsageQuotaPace::Direction::slow, "slow"});

inline std::string_view rawValue(UsageQuotaPace::Direction value) {
    return usageQuotaPaceDirectionNames.name(value);
}

} // namespace zentrova::kit
