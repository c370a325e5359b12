#pragma once
// Dates of the watch documents: ISO 8601 internet date-times in UTC with whole seconds ("Z").

#include "platform/JsonFlatFwd.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

using WatchTime = std::chrono::system_clock::time_point;

struct WatchDate {
    /// "2026-05-01T08:30:00Z"; a sub-second part is dropped (towards the earlier second).
    static std::string format(WatchTime time);
    /// Reads "YYYY-MM-DDTHH:MM:SS" with "Z" or a "+HH:MM"/"-HH:MM" offset; nothing otherwise.
    static std::optional<WatchTime> parse(std::string_view text);
    /// The date under `key`; throws platform::JsonError when it is missing, not a string or unreadable.
    static WatchTime required(const platform::Json& object, std::string_view key);
    static WatchTime requiredRecord(const platform::json::FlatObject& object, std::string_view key);
    /// Cut to the whole second, as a written and re-read date comes back.
    static WatchTime wholeSeconds(WatchTime time);
    /// `time` moved by `span`, held at the clock's ends rather than wrapped around. A date read from a
    /// document is compared with `now` moved this way, never subtracted from it: two readable dates can lie
    /// further apart than the clock's duration holds.
    static WatchTime shifted(WatchTime time, WatchTime::duration span);
};

} // namespace zentrova::watch
