#pragma once
// What a process a test starts had in its environment when it created its first thread, recorded by
// a library preloaded into it (testing/firstthread): for start-up steps that must come before any
// thread, seen from outside the process.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zentrova::testing {

struct FirstThreadRecorder {
    using Environment = std::map<std::string, std::string>;

    /// The variables that preload the recorder into a process and its children, which then record
    /// into `records` (an existing folder). Merge them into the process's environment.
    static Environment variables(const std::filesystem::path& records);
    /// The environment of `pid` when it created its first thread; nothing when it has created none.
    static std::optional<Environment> environmentOf(const std::filesystem::path& records, pid_t pid);
};

} // namespace zentrova::testing
