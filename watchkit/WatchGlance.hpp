#pragma once
// The small summary that the watch face and its widget show, with the robot's mood and the line.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchDate.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchGlance {
    enum class RobotMood { needsYou, working, idle, offline };
    static constexpr std::size_t maxLineCharacters = 40;

    WatchTime generatedAt;
    std::int64_t waiting = 0;
    std::int64_t running = 0;
    std::int64_t computersOnline = 0;
    std::int64_t computersTotal = 0;
    std::optional<std::string> topItem;
    std::optional<std::string> defaultSession;

    /// Counts below zero become zero; the two lines are trimmed, cut to 40 characters and absent when blank.
    static WatchGlance make(WatchTime generatedAt, std::int64_t waiting, std::int64_t running,
                            std::int64_t computersOnline, std::int64_t computersTotal,
                            const std::optional<std::string>& topItem,
                            const std::optional<std::string>& defaultSession);
    /// A fixed sample for previews.
    static WatchGlance placeholder();

    RobotMood mood() const;
    std::string summaryText() const;

    platform::Json encode() const;
    static WatchGlance decode(const platform::Json& json);
    friend bool operator==(const WatchGlance&, const WatchGlance&) = default;
};

/// How fresh a snapshot is: fresh, or stale for a whole number of minutes.
struct WatchFreshness {
    static constexpr std::chrono::seconds staleAfter{600};

    bool fresh = true;
    std::int64_t minutes = 0;

    static WatchFreshness stale(std::int64_t minutes) { return {false, minutes}; }
    static WatchFreshness makeFresh() { return {true, 0}; }
    /// Stale (0 minutes) without a date or for one more than a minute ahead; fresh up to
    /// `freshFor`; otherwise stale for the whole minutes of its age.
    static WatchFreshness evaluate(const std::optional<WatchTime>& generatedAt, WatchTime now,
                                   std::chrono::duration<double> freshFor = staleAfter);
    bool isFresh() const { return fresh; }
    /// Empty when fresh; "上次同步刚刚" under a minute; "上次同步 %lld 分钟前" otherwise.
    std::string label() const;

    friend bool operator==(const WatchFreshness& a, const WatchFreshness& b) {
        return a.fresh == b.fresh && (a.fresh || a.minutes == b.minutes);
    }
};

} // namespace zentrova::watch
