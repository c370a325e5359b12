#pragma once
// One supported agent tool: how it is found, launched, installed and logged in to.

#include "kit/Agents/ResumeMode.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct AgentCatalogEntry {
    enum class Stability { stable, experimental };
    static constexpr auto stabilityWire = platform::makeWireTable<Stability>(
        std::pair{Stability::stable, "stable"}, std::pair{Stability::experimental, "experimental"});

    /// How the daemon starts the agent.
    struct Launch {
        enum class Kind {
            /// Started as an ACP agent: `command` with `arguments`.
            acp,
            /// Detected and installable, not startable; `reason` says why (localised).
            unsupported,
            /// Started by a runner built into the daemon.
            native,
            /// A user-defined back end.
            custom,
        };
        Kind kind = Kind::native;
        std::string command;
        std::vector<std::string> arguments;
        std::string reason;

        static Launch acp(std::string command, std::vector<std::string> arguments) {
            return {Kind::acp, std::move(command), std::move(arguments), {}};
        }
        static Launch unsupported(std::string reason) {
            return {Kind::unsupported, {}, {}, std::move(reason)};
        }
        static Launch native() { return {Kind::native, {}, {}, {}}; }
        static Launch custom() { return {Kind::custom, {}, {}, {}}; }
        friend bool operator==(const Launch&, const Launch&) = default;
    };

    struct Install {
        /// "npm", "Homebrew" or the localised name of a vendor's install script.
        std::string label;
        /// The shell command to run.
        std::string command;
        /// The page that documents the command.
        std::string sourceUrl;
        friend bool operator==(const Install&, const Install&) = default;
    };

    std::string id;
    std::string displayName;
    /// Executable names to look for, in order of preference.
    std::vector<std::string> binaries;
    Stability stability = Stability::experimental;
    Launch launch;
    /// The launch command was checked against the vendor's own documentation.
    bool launchVerified = false;
    /// The install commands were checked against the vendor's own documentation; only then do they
    /// become a one-click setup.
    bool installVerified = false;
    std::vector<Install> installs;
    std::string installNote;
    std::string loginCommand;
    std::string loginNote;
    std::string loginSourceUrl;
    std::string docsUrl;
    /// How the system drives the agent, in one line.
    std::string note;

    bool isStable() const { return stability == Stability::stable; }
    /// Launched over ACP or natively.
    bool isPhoneStartable() const {
        return launch.kind == Launch::Kind::acp || launch.kind == Launch::Kind::native;
    }
    /// The verified command table holds a setup for this agent.
    bool hasOneClickInstall() const;
    /// The ACP command followed by its arguments; nothing for other launches.
    std::optional<std::vector<std::string>> launchArgv() const;
    std::optional<std::string> unsupportedReason() const;
    ResumeMode resumeMode() const;

    friend bool operator==(const AgentCatalogEntry&, const AgentCatalogEntry&) = default;
};

} // namespace zentrova::kit
