#pragma once
// The card of one one-click install job: the agent's name and the job's phase, one summary line, a
// folded details section (the failure text, the offer to add the PATH line to the login shell's
// profile, the steps and the tail of the log) and the buttons of the phase. A pure view of the
// status it is given: every press goes to one of its callbacks, and only `showsLog` is its own.

#include "app/UI/Kit/MenuBarPalette.hpp"
#include "kit/Agents/AgentInstallStatus.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::app {

struct AgentInstallSheetView {
    static constexpr const char* identifier = "zentrova.install.sheet";
    static constexpr const char* messageIdentifier = "zentrova.install.message";
    static constexpr const char* logIdentifier = "zentrova.install.log";
    static constexpr const char* pathHintIdentifier = "zentrova.install.pathhint";
    static constexpr const char* failureIdentifier = "zentrova.install.failure";
    static constexpr const char* logBoxIdentifier = "zentrova.install.logbox";
    static constexpr const char* stepPrefix = "zentrova.install.step.";
    static constexpr std::size_t shownLogLines = 8;

    kit::AgentInstallStatus status{};
    MenuBarPalette palette{};
    /// The job's full log file; nothing until known.
    std::optional<std::string> logPath{};
    /// The profile the PATH line goes to, as the user knows it ("~/.zprofile").
    std::string profileName = "~/.zprofile";
    ui::Action onCancel{};
    std::function<void(bool)> onConfirmNode{};
    ui::Action onLogin{};
    ui::Action onFinish{};
    ui::Action onRetry{};
    ui::Action onClose{};
    ui::Action onAddPath{};
    /// Whether the details are unfolded; only the details header changes it.
    ui::State<bool> showsLog{false};

    /// The summary line of a status.
    static std::string summary(const kit::AgentInstallStatus& status);
    /// The login profile of `shell` in `home`, written from the home ("~/.bash_profile").
    static std::string loginProfileName(const std::string& shell, const std::filesystem::path& home);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node details() const;
    ui::Node stepRow(const kit::AgentInstallStepStatus& step) const;
    ui::Node logView() const;
    ui::Node actions() const;
};

} // namespace zentrova::app
