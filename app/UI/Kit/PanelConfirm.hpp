#pragma once
// The panel's confirmation dialogs: the grave actions the settings sub-pages and the panel's own
// pages ask about before the panel shell performs them. A page raises a case through its `confirm`
// callback; the shell presents `alert(...)` and, on the confirming button, runs the case's action.

#include "platform/ui/Alert.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zentrova::app {

class PanelConfirm {
public:
    /// In declaration order.
    enum class Case : std::uint8_t {
        unbind,
        restartDaemon,
        stopDaemon,
        purgeMirror,
        logoutAccount,
        repairSettings
    };

    constexpr PanelConfirm(Case value) // NOLINT(google-explicit-constructor): a case is a confirmation
        : case_(value) {}
    static constexpr Case unbind = Case::unbind;
    static constexpr Case restartDaemon = Case::restartDaemon;
    static constexpr Case stopDaemon = Case::stopDaemon;
    static constexpr Case purgeMirror = Case::purgeMirror;
    static constexpr Case logoutAccount = Case::logoutAccount;
    static constexpr Case repairSettings = Case::repairSettings;

    constexpr Case value() const { return case_; }
    /// The stable id ("unbind", "restart", "stop", "purge", "logout-account", "repair-settings").
    std::string_view id() const;
    /// The texts in the interface language.
    std::string title() const;
    std::string message() const;
    std::string buttonTitle() const;
    /// The confirming button's role: destructive for every case but the restart and the repair.
    ui::ButtonRole confirmRole() const;
    /// The dialog the shell presents: the title, the message, "取消" with the cancel role and the
    /// confirming button, whose action is `onConfirm`; `onDismiss` after either, or on closing.
    ui::Alert alert(ui::Action onConfirm, ui::Action onDismiss = {}) const;

    friend constexpr bool operator==(PanelConfirm a, PanelConfirm b) { return a.case_ == b.case_; }

private:
    Case case_;
};

} // namespace zentrova::app

template <>
struct std::hash<zentrova::app::PanelConfirm> {
    std::size_t operator()(zentrova::app::PanelConfirm c) const noexcept {
        return static_cast<std::size_t>(c.value());
    }
};
