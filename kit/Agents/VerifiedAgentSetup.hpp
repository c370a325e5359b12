#pragma once
// The verified commands of one installable agent: how to install it, log in and check that it runs.

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct VerifiedAgentSetup {
    struct Install {
        /// The method's name shown to the user.
        std::string label;
        /// One complete shell command line, run as the user without elevation.
        std::string command;
        /// The documentation page the command was taken from.
        std::string sourceUrl;
        /// Running it leaves the agent's executable on the user's PATH (false for a one-off npx run).
        bool putsCommandOnPath = true;
        friend bool operator==(const Install&, const Install&) = default;
    };
    struct Step {
        std::string command;
        std::string sourceUrl;
        friend bool operator==(const Step&, const Step&) = default;
    };

    /// Lower-case agent id, the table key.
    std::string id;
    /// The vendor's page that explains installation.
    std::string officialPage;
    /// In order of preference.
    std::vector<Install> installs;
    /// Run interactively in a terminal.
    Step login;
    /// Never empty; the first is the quick check put into a plan.
    std::vector<Step> verify;

    /// The first install that puts the command on PATH.
    std::optional<Install> pathInstall() const {
        for (const auto& install : installs)
            if (install.putsCommandOnPath)
                return install;
        return std::nullopt;
    }

    friend bool operator==(const VerifiedAgentSetup&, const VerifiedAgentSetup&) = default;
};

} // namespace zentrova::kit
