#pragma once
// The permissions page: an optional header, the one-click card that runs every pending request in
// turn, and one card per permission of the first-run guide's list with its state, its targets, the
// grant and recheck buttons and the advisor's diagnosis. It reads the model's published snapshot and
// re-probes (unforced) when it appears, when the application becomes active and every 2 s while
// shown; the recheck buttons force a probe.

#include "app/System/PermissionModel.hpp"
#include "platform/ui/Node.hpp"

#include <chrono>
#include <memory>

namespace zentrova::app {

class ZentrovaModel;

struct PermissionsScreenView {
    static constexpr const char* setupIdentifier = "zentrova.permission.setup";
    static constexpr const char* authorizeAllIdentifier = "zentrova.permission.authorizeAll";
    static constexpr const char* checkingIdentifier = "zentrova.permission.checking";
    static constexpr const char* backIdentifier = "zentrova.permission.back";
    static constexpr const char* cardPrefix = "zentrova.permission.";
    static constexpr std::chrono::milliseconds pollPeriod{2000};

    std::shared_ptr<ZentrovaModel> model;
    ui::Action onBack{};
    bool showsHeader = true;

    ui::Node body(const ui::Environment& env) const;

    /// The status word of a permission state ("已授权", "待授权", "不需要").
    static std::string stateText(PermissionState state);
    /// What the grant button of the item with `id` calls on the model; nothing for an unknown id.
    void grant(const std::string& id) const;
};

} // namespace zentrova::app
