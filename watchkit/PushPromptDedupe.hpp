#pragma once
// Shows a prompt notification only once: a second notification with the same key within ten
// minutes is a duplicate. The caller loads the remembered keys, asks, and saves them back.

#include "platform/DefaultsStore.hpp"
#include "platform/JsonFwd.hpp"
#include "watchkit/PushPromptSeen.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

struct PushPromptDedupe {
    static constexpr std::string_view userInfoKey = "dedupeKey";
    static constexpr std::string_view prefix = "prompt:";
    static constexpr std::chrono::seconds window{600};
    static constexpr std::size_t maxEntries = 512;
    static constexpr std::string_view storageKey = "kxp.promptDedupe.v1";

    /// The trimmed "dedupeKey" text when it is a prompt key with something after the prefix.
    static std::optional<std::string> key(const platform::Json& userInfo);
    /// Drops keys older than the window, answers whether `key` is still there, and otherwise records
    /// it at `now` (seconds, as the map stores its times), first making room so that the map never holds more
    /// than `maxEntries`. When two keys share the oldest time, the one that sorts first goes first.
    static bool isDuplicate(const std::string& key, PushPromptSeen& seen, double now);
    /// As above on the plain map, for a caller that does not keep the index between calls.
    static bool isDuplicate(const std::string& key, std::map<std::string, double>& seen, double now);
    /// The stored map; empty when nothing is stored or any value is not a number.
    static std::map<std::string, double> load(const platform::DefaultsStore& defaults);
    static void save(const std::map<std::string, double>& seen, platform::DefaultsStore& defaults);
};

} // namespace zentrova::watch
