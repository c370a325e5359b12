#pragma once
// The devices sub-page's content: the devices signed in to the account, one row each with its icon,
// name, last-seen text and a sign-out button, the model's error line under the card, and the
// question before a device is signed out. It draws `DevicesModel` and calls its `revoke`; the
// sub-page that shows it starts the loads. The one state it keeps is the row waiting for an answer.

#include "app/Account/DevicesModel.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

struct DevicesPage {
    static constexpr const char* loadingIdentifier = "zentrova.menubar.devices-loading";
    static constexpr const char* errorIdentifier = "zentrova.menubar.devices-error";
    static constexpr const char* rowIdentifierPrefix = "zentrova.menubar.devices-row-";
    static constexpr const char* revokeIdentifierPrefix = "zentrova.menubar.devices-revoke-";
    static constexpr double revokingOpacity = 0.45;

    std::shared_ptr<DevicesModel> model;
    MenuBarPalette palette{};
    /// The row whose sign-out waits for the user's answer.
    ui::State<std::optional<DevicesModel::DeviceRow>> pendingRevoke{};
    /// The main queue's executor (the model's), where a confirmed sign-out runs. Required for it.
    std::optional<platform::Executor> mainExecutor{};

    /// The icon of a row by the device's kind.
    static std::string symbol(const DevicesModel::DeviceRow& row);

    ui::Node body(const ui::Environment& env) const;

private:
    ui::Node deviceRow(const DevicesModel::DeviceRow& row) const;
};

} // namespace zentrova::app
