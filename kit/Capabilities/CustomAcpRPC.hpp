#pragma once
// The answers of the custom-agent calls read into records and reports, the parameters of a test, and
// the shell-like splitter for an argument line the user types.

#include "kit/Capabilities/CustomAcpBackend.hpp"
#include "kit/Capabilities/CustomAcpVerification.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct CustomAcpRPC {
    /// The records of "backends", bad elements skipped; throws CapabilityRPCError, `malformed` when
    /// there is no "backends" array.
    static std::vector<CustomAcpBackend> parseList(std::string_view answer);
    /// The answer itself as a record; throws CapabilityRPCError, `malformed` without "id" and "name".
    static CustomAcpBackend parseBackend(std::string_view answer);
    /// Every reported outcome becomes a report, the computer's "error" text a failed one; throws only
    /// `malformed`.
    static CustomAcpVerification parseTest(std::string_view answer, std::optional<double> elapsedSeconds);
    /// "command" and "cwd" trimmed, "cwd" only when something is left; "args" unchanged.
    static platform::Json testParams(std::string_view command, const std::vector<std::string>& args,
                                     const std::optional<std::string>& workingDirectory);
    /// Splits at white space outside quotes; backslashes escape outside apostrophes.
    static std::vector<std::string> splitArguments(std::string_view line);
};

} // namespace zentrova::kit
