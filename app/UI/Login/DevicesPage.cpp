/*
 * Lists the account's devices and asks before signing one out. A row's button stores that row in
 * pendingRevoke; while it is set, body() attaches an alert, and confirming clears it and spawns
 * the model's revoke() on the main executor. The model supplies the rows, the loading flag, the
 * error text and the id being revoked, and the page only reads these. The callbacks hold copies of
 * the State and the model pointer instead of the page itself.
 */
#include "app/UI/Login/DevicesPage.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/Views.hpp"

#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using namespace ui;
using DeviceRow = DevicesModel::DeviceRow;

namespace {

// These literals equal primaryText and secondaryText of UsageWindowColors but are not tied to
// them, so a change there does not reach this page.
Color devicesNameColor(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.95, 0.95, 0.97) : Color::rgb(0.11, 0.11, 0.12);
}

Color devicesDetailColor(const MenuBarPalette& p) {
    return p.dark ? Color::rgb(0.62, 0.62, 0.66) : Color::rgb(0.43, 0.43, 0.45);
}

} // namespace

std::string DevicesPage::symbol(const DeviceRow& row) {
    if (row.kind == "phone")
        return "iphone";
    if (row.kind == "mac_app")
        return "desktopcomputer";
    if (row.kind == "cli")
        return "terminal";
    // Any other kind, an empty one included, gets the generic display symbol.
    return "display";
}

Node DevicesPage::deviceRow(const DeviceRow& row) const {
    const auto& m = *model;
    // Set while a sign-out is under way. It disables the button in every row but dims only the row
    // whose id matches; when unset it equals no id, so the opacity stays 1.
    const auto revoking = m.revokingID.get();
    // The button captures this copy and a copy of the row, so a press still names the right device
    // after the list has been reloaded.
    auto pending = pendingRevoke;
    FlexFrame iconFrame;
    iconFrame.width = 20;
    FlexFrame rowFrame;
    rowFrame.minHeight = 34;
    rowFrame.maxWidth = infinity;
    // Without a detail the name stands alone, which avoids a trailing comma: "A" and "B" read as
    // "A，B", "A" and nothing as "A". This label speaks for the row because its children are
    // ignored.
    const std::string label =
        row.detail.empty() ? row.name : AppResources::tr("%@，%@", {row.name, row.detail});
    return HStack(VerticalAlignment::center, 10,
                  {Symbol(symbol(row))
                       .font(14)
                       .foreground(devicesDetailColor(palette))
                       .frame(iconFrame)
                       .accessibilityHidden(),
                   Text(row.name).font(12).foreground(devicesNameColor(palette)).lineLimit(1), Spacer(8),
                   Text(row.detail).font(11).foreground(devicesDetailColor(palette)).lineLimit(1),
                   Button([pending, row] { pending.set(row); },
                          Text(AppResources::trIn(AppResources::accountTable, "退出"))
                              .font(11, FontWeight::medium)
                              .foreground(Color::role(ColorRole::red)))
                       .role(ButtonRole::destructive)
                       .accessibilityIdentifier(revokeIdentifierPrefix + row.id)
                       .disabled(revoking.has_value())})
        .padding(Edge::horizontal, 10)
        .frame(rowFrame)
        .opacity(revoking == row.id ? revokingOpacity : 1)
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(label)
        .accessibilityIdentifier(rowIdentifierPrefix + row.id)
        .id(row.id);
}

Node DevicesPage::body(const Environment&) const {
    const auto& m = *model;
    const auto& rows = m.rows.get();
    std::vector<Node> card;
    // The spinner appears only when there is nothing to show yet; a reload over existing rows
    // leaves them in place. With no rows and no loading, the card stays empty.
    if (rows.empty() && m.isLoading.get()) {
        FlexFrame frame;
        frame.minHeight = 34;
        frame.maxWidth = infinity;
        card.push_back(HStack({Spacer(), ProgressView().controlSize(ControlSize::small), Spacer()})
                           .frame(frame)
                           .accessibilityIdentifier(loadingIdentifier));
    }
    for (const auto& row : rows)
        card.push_back(deviceRow(row));

    std::vector<Node> items;
    items.push_back(Node(MBCard{palette, 6, std::move(card)}));
    // Independent of the rows, so a failure appears under the card while the known devices stay
    // visible.
    if (const auto& error = m.errorText.get()) {
        FlexFrame frame;
        frame.maxWidth = infinity;
        frame.alignment = Alignment::leading();
        items.push_back(Text(*error)
                            .font(11)
                            .foreground(Color::role(ColorRole::red))
                            .frame(frame)
                            .padding(Edge::leading, 4)
                            .accessibilityIdentifier(errorIdentifier));
    }

    std::optional<Alert> alert;
    // The alert exists exactly as long as a row is pending; setting pendingRevoke to nullopt is
    // what closes it on the next build.
    if (pendingRevoke.get()) {
        auto pending = pendingRevoke;
        auto devices = model;
        Alert a;
        // The question names the device it signs out; a device the service sent no name for is
        // "this device".
        const std::string name = pendingRevoke.get()->name;
        a.title = name.empty() ? AppResources::tr("退出这台设备？") : AppResources::tr("退出“%@”？", {name});
        a.message = AppResources::tr("它将需要重新登录。");
        a.buttons = {{AppResources::tr("取消"), ButtonRole::cancel, [pending] { pending.set(std::nullopt); },
                      "zentrova.menubar.devices-alert-cancel"},
                     {AppResources::trIn(AppResources::accountTable, "退出"), ButtonRole::destructive,
                      [pending, devices, main = mainExecutor] {
                          // The row that was pending is the one signed out, whatever the list became.
                          const auto row = pending.get();
                          // Nothing is pending once the question has been answered or dismissed,
                          // so a late second press does nothing.
                          if (!row)
                              return;
                          // Checked before the pending row is cleared, so a page without an
                          // executor throws with its question still in place.
                          if (!main)
                              throw std::invalid_argument("DevicesPage: no main executor");
                          // `row` is a copy, so clearing the State here does not touch the device
                          // about to be signed out.
                          pending.set(std::nullopt);
                          // Revoking is asynchronous, so it is spawned and the button's action
                          // returns at once; progress comes back through the model's revokingID
                          // and errorText.
                          platform::Runtime::spawn(*main, [devices, row = *row]() -> platform::Async<void> {
                              co_await devices->revoke(row);
                          });
                      },
                      "zentrova.menubar.devices-alert-revoke"}};
        // Covers closing without a button. After a button has cleared the State, clearing it again
        // changes nothing.
        a.onDismiss = [pending] { pending.set(std::nullopt); };
        alert = std::move(a);
    }
    return VStack(HorizontalAlignment::center, 10, std::move(items)).alert(std::move(alert));
}

} // namespace zentrova::app
