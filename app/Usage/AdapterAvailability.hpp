#pragma once
// What an adapter's quick existence test found: the agent's source, nothing of the agent, or files that
// hold nothing countable (with the code its section carries).

#include <optional>
#include <string>

namespace zentrova::app {

struct AdapterAvailability {
    enum class Kind { available, noSource, unsupported };
    Kind kind = Kind::noSource;
    /// The section's error code; set for `unsupported` only.
    std::optional<std::string> code;

    static AdapterAvailability available() { return {Kind::available, std::nullopt}; }
    static AdapterAvailability noSource() { return {Kind::noSource, std::nullopt}; }
    static AdapterAvailability unsupported(std::string code) { return {Kind::unsupported, std::move(code)}; }

    friend bool operator==(const AdapterAvailability&, const AdapterAvailability&) = default;
};

} // namespace zentrova::app
