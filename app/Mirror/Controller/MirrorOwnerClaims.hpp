#pragma once
// owner-mac.json, the claim through which this application tells the daemon whether it mirrors and
// which sessions it mirrors now, and the listing of those sessions from the engines' state files.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zentrova::app {

struct MirrorOwnerClaims {
    static constexpr std::string_view fileName = "owner-mac.json";

    struct File {
        std::int64_t version = 2;
        std::int32_t pid = 0;
        bool enabled = false;
        /// Milliseconds since 1970, a whole number.
        double heartbeatMs = 0;
        /// Sorted ascending; empty when not enabled.
        std::vector<std::string> ids;
        /// The subset of `ids` on the shared data key, sorted ascending.
        std::vector<std::string> sharedIds;

        platform::Json encode() const;
        /// Strict: every key is required; throws platform::JsonError.
        static File decode(const platform::Json& json);
        friend bool operator==(const File&, const File&) = default;
    };

    struct LiveIds {
        std::vector<std::string> ids;
        std::vector<std::string> shared;
    };

    /// The sessions with a relay session that are neither ended nor managed, from every state file in
    /// the folder and its "codex" and "dsh" subfolders, whatever the file's version. Never fails.
    static LiveIds liveIdSets(const std::filesystem::path& stateDirectory);

    /// The claim for the given flag and time; the lists are left out when not enabled.
    static File claim(bool enabled, std::int32_t pid, std::chrono::system_clock::time_point now,
                      LiveIds live);
    /// Writes owner-mac.json owner-only and atomically; throws the file layer's errors.
    static void write(const std::filesystem::path& stateDirectory, const File& file);
};

} // namespace zentrova::app
