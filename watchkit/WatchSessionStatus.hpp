#pragma once
// The shared conversation status as the watch rows carry it, written as its wire word.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

enum class WatchSessionStatus { running, needsYou, done, idle, failed, offline, possiblyStuck };

inline constexpr auto watchSessionStatusWire = platform::makeWireTable<WatchSessionStatus>(
    std::pair{WatchSessionStatus::running, "running"}, std::pair{WatchSessionStatus::needsYou, "needs_you"},
    std::pair{WatchSessionStatus::done, "done"}, std::pair{WatchSessionStatus::idle, "idle"},
    std::pair{WatchSessionStatus::failed, "failed"}, std::pair{WatchSessionStatus::offline, "offline"},
    std::pair{WatchSessionStatus::possiblyStuck, "possibly_stuck"});

/// A word that is none of the seven reads as running; a value that is not a string throws
/// platform::JsonError.
WatchSessionStatus decodeSessionStatus(const platform::Json& value);

} // namespace zentrova::watch
