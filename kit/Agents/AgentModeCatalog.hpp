#pragma once
// For each agent kind the phone can start: the permission modes, models and effort levels a new
// session may use, their names, which ones the computer's daemon can serve, and the default.

#include "kit/Agents/AgentModelStore.hpp"
#include "kit/Models/SyncAgent.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

/// One choice: the key sent to the computer, its short name and its explanation (localised).
struct AgentModeChoice {
    std::string key;
    std::string name;
    std::string description;
    friend bool operator==(const AgentModeChoice&, const AgentModeChoice&) = default;
};

struct AgentModeCatalog {
    /// Whether a sandbox can be chosen for an agent.
    struct SandboxSupport {
        enum class Kind { supported, depends, unsupported, cliTooOld };
        Kind kind = Kind::unsupported;
        std::optional<std::string> ownNote;

        bool canChoose() const { return kind == Kind::supported || kind == Kind::depends; }
        /// The case's own note, or the fixed note of unsupported and cliTooOld.
        std::optional<std::string> note() const;
        friend bool operator==(const SandboxSupport&, const SandboxSupport&) = default;
    };

    static constexpr std::string_view autoSinceCLIVersion = "1.2.1-beta.2";
    static constexpr std::string_view guardedSinceCLIVersion = "1.2.6-0";

    static std::string guardedName();
    static std::string fullAutoName();
    static std::string askEveryStepName();
    static std::string cliTooOldNote();

    static std::vector<AgentModeChoice> claudePermissionModes();
    static std::vector<AgentModeChoice> codexPermissionModes();
    static std::vector<AgentModeChoice> acpPermissionModes();
    static std::vector<AgentModeChoice> claudeFallbackModels();
    static std::vector<AgentModeChoice> codexFallbackModels();
    static std::vector<AgentModeChoice> claudeEfforts();
    static std::vector<AgentModeChoice> efforts() { return claudeEfforts(); }
    static std::vector<AgentModeChoice> codexEfforts();

    /// Semantic-version precedence: negative, zero or positive.
    static int compareVersions(std::string_view a, std::string_view b);
    /// An absent version passes; a present one must match the version pattern and be at least `gate`.
    static bool passesGate(const std::optional<std::string>& cliVersion, std::string_view gate);
    static bool supportsAuto(const std::optional<std::string>& cliVersion);
    static bool supportsGuarded(const std::optional<std::string>& cliVersion);
    static bool permissionModeSupportedByCli(const std::optional<std::string>& mode,
                                             const std::optional<std::string>& cliVersion);
    static std::string defaultPermissionMode(SyncAgent agent, const std::optional<std::string>& cliVersion);
    static bool offersApprovalChoice(SyncAgent agent);
    static std::optional<std::string> guardedMode(SyncAgent agent);
    static std::string fullAutoKey(SyncAgent agent);
    static std::vector<std::string> settingsPermissionKeys(SyncAgent agent);
    static SandboxSupport sandboxSupport(SyncAgent agent);
    static SandboxSupport sandboxSupport(SyncAgent agent, const std::optional<std::string>& cliVersion);
    static std::vector<AgentModeChoice> fallbackModels(SyncAgent agent);
    /// The reported models of the agent's catalog key, else its built-in list.
    static std::vector<AgentModeChoice> models(SyncAgent agent, const AgentModelStore& store);
    static std::vector<AgentModeChoice> claudeModels();
    static std::vector<AgentModeChoice> codexModels();
    static std::vector<AgentModeChoice> efforts(SyncAgent agent, const std::optional<std::string>& model,
                                                const AgentModelStore& store = AgentModelStore::shared());
    static std::string permissionDisplayName(std::string_view key);
    static std::string effortDisplayName(std::string_view key);
};

} // namespace zentrova::kit
