#pragma once
// Runs one short external command synchronously: standard input on /dev/null, both output streams
// captured up to 4 MiB each, a hard time limit after which the child's whole process group gets
// SIGTERM and, 0.2 s later, SIGKILL. Never throws; every failure is an outcome. It blocks its thread:
// callers on a strand or a main queue go through Runtime::runBlocking (CommandRunner does).

#include "platform/process/CommandOutcome.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {

struct BoundedCommandProcess {
    static constexpr std::size_t outputCap = 4'194'304;

    /// Blocks the calling thread until the outcome is known; a negative limit counts as none at all.
    /// `executablePath` is used as given (no PATH search) and is also argument zero. No environment: the
    /// child inherits ours; a map: exactly that. Re-entrant: runs on different threads never share state.
    static CommandOutcome run(const std::string& executablePath, const std::vector<std::string>& arguments,
                              const std::optional<std::map<std::string, std::string>>& environment,
                              std::chrono::milliseconds timeout);

    /// The same run with `standardInput` written to the child's standard input, which is closed after
    /// the last byte (or at once when the child stops reading).
    static CommandOutcome run(const std::string& executablePath, const std::vector<std::string>& arguments,
                              const std::optional<std::map<std::string, std::string>>& environment,
                              std::chrono::milliseconds timeout, const std::string& standardInput);

    /// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
    static std::string decodeUTF8Lossy(const std::string& bytes);
};

} // namespace zentrova::platform
