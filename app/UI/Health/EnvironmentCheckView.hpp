#pragma once
// The environment check screen: the verdict's headline, a card of what needs action and what is
// settling, a closable group of optional items and a closable "详情" section with the version facts,
// advice and the recheck, copy and manage-agents buttons. Every fix button becomes one call on the
// central model or on a closure of the host. The view reads `environmentHealth()` afresh each time it
// is built; while shown it is built again at least every 2 s (the verdict depends on the time).

#include "app/System/EnvironmentCheck.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Clipboard.hpp"
#include "platform/ui/Node.hpp"

#include <chrono>
#include <memory>

namespace zentrova::app {

class ZentrovaModel;

struct EnvironmentCheckView {
    static constexpr const char* identifier = "zentrova.envcheck";
    static constexpr const char* statusIdentifier = "zentrova.envcheck.status";
    static constexpr const char* rowPrefix = "zentrova.envcheck.row.";
    static constexpr const char* actionPrefix = "zentrova.envcheck.action.";
    static constexpr const char* notePrefix = "zentrova.envcheck.note.";
    static constexpr const char* optionalDisclosure = "zentrova.envcheck.disclosure.optional";
    static constexpr const char* detailsDisclosure = "zentrova.envcheck.disclosure.details";
    static constexpr std::chrono::milliseconds pollPeriod{2000};

    std::shared_ptr<ZentrovaModel> model;
    /// The `pair` action; nothing when absent.
    ui::Action onRepair{};
    /// The `showAgents` action and "管理智能体"; absent, the panel page switches to the agents.
    ui::Action onShowAgents{};
    /// Where the diagnostic text goes.
    std::shared_ptr<ui::Clipboard> clipboard{};
    /// Asks the host to build the view again; the end of the "已复制" state comes outside any click.
    ui::Action redraw{};

    // View state: lives as long as this value (and its copies) in its host.
    ui::State<bool> copiedDiagnostic{false};
    ui::State<bool> optionalExpanded{false};
    ui::State<bool> detailsExpanded{false};

    ui::Node body(const ui::Environment& env) const;

    /// Carries out one fix action (what a click on its button does).
    void perform(const EnvironmentCheckAction& action) const;
    /// The refresh of appearance, activation (force false) and the recheck button (force true).
    void refresh(bool force) const;
    /// Puts the diagnostic text of a fresh verdict on the clipboard and shows "已复制" for 1.5 s.
    void copyDiagnostic() const;
};

} // namespace zentrova::app
