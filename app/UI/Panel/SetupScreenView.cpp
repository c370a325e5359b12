/*
 * Draws the setup page as one column: an optional header, a card with three component rows, and
 * the install buttons that fit the current state. body() reads the dependency snapshot and the
 * working flag once and derives every colour, text and disabled state from them, so rows and
 * buttons agree within one pass. A press only asks the model to install a component; the page
 * changes when the model's values do and body() runs again. body() needs a model, as it is used
 * without a check.
 */
#include "app/UI/Panel/SetupScreenView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBIconTile.hpp"
#include "app/UI/Kit/MBIconTint.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPageHeader.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/ui/Views.hpp"

#include <vector>

namespace zentrova::app {

using namespace ui;

std::string SetupScreenView::detail(const InstallationState& state) {
    using Kind = InstallationState::Kind;
    switch (state.kind) {
    case Kind::available:
        return state.payload.empty() ? AppResources::tr("已安装")
                                     : AppResources::tr("已安装 %@", {state.payload});
    case Kind::upgradeRequired:
        return AppResources::tr("后台服务版本过旧，需要更新");
    case Kind::checking:
        return AppResources::tr("检测中");
    case Kind::missing:
        return AppResources::tr("未找到");
    case Kind::loginMissing:
        return AppResources::tr("已安装，但未登录");
    }
    // Reached only by a value outside the enumeration, as each listed kind returns above.
    return {};
}

Node SetupScreenView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const Color primary = MBKitColors::primaryText(palette);
    const Color secondary = MBKitColors::secondaryText(palette);
    const Color amber = HealthScreenTones::attention(palette);
    const Color good = HealthScreenTones::good(palette);
    const Color accent = MBKitColors::accent(palette);
    const Color subtle = MBKitColors::cardFill(palette);
    const DependencySnapshot& deps = model->dependencies().get();
    const bool working = model->isWorking().get();
    // The button actions capture this copy, so the model outlives the view for as long as an
    // action can still be pressed.
    std::shared_ptr<ZentrovaModel> m = model;

    // Captures by reference, which holds because it is called only while body() runs; it must not
    // be stored in an action.
    auto setupRow = [&](const char* symbol, const std::string& title, const InstallationState& state,
                        const Color& tint, const char* key) {
        // Two looks only: anything not available, including a check still under way, gets the
        // amber text and the exclamation mark. The symbol is hidden from accessibility because the
        // detail text already says the same.
        const bool available = state.isAvailable();
        FlexFrame frame;
        frame.maxWidth = infinity;
        frame.minHeight = 44;
        frame.alignment = Alignment::leading();
        return HStack(VerticalAlignment::center, 10,
                      {Node(MBIconTile{symbol, tint, 28}),
                       VStack(HorizontalAlignment::leading, 2,
                              {Text(title).font(12).foreground(primary),
                               Text(detail(state)).font(10).foreground(available ? secondary : amber)}),
                       Spacer(8),
                       Symbol(available ? "checkmark.circle.fill" : "exclamationmark.circle")
                           .font(13)
                           .foreground(available ? good : amber)
                           .accessibilityHidden()})
            .padding(Edge::horizontal, 10)
            .padding(Edge::vertical, 7)
            .frame(frame)
            .accessibilityElement(AccessibilityChildren::combine)
            .accessibilityIdentifier(std::string(rowPrefix) + key);
    };

    // The order of the pushes is the order on the page, from top to bottom.
    std::vector<Node> parts;
    if (showsHeader)
        parts.push_back(Node(MBPageHeader{AppResources::tr("智能体"), palette, onBack}));
    parts.push_back(Node(MBCard{
        palette,
        6,
        {setupRow("shippingbox", AppResources::tr("后台服务"), deps.pelto, MBIconTint::indigo(), "pelto"),
         setupRow("arrow.triangle.branch", "Git", deps.git, MBIconTint::orange(), "git"),
         setupRow("wrench.and.screwdriver", AppResources::tr("命令行工具"), deps.commandLineTools,
                  MBIconTint::purple(), "commandLineTools")}}));

    // The service button stays on the page in every state and is merely disabled when there is
    // nothing to install or other work is running. Its colours are picked by the same flag, so the
    // look and the behaviour cannot drift apart.
    const bool serviceDisabled = working || deps.pelto.isAvailable();
    parts.push_back(
        Node(MBPillButton{AppResources::tr("安装后台服务"), "arrow.down.circle",
                          serviceDisabled ? secondary : Color::white(), serviceDisabled ? subtle : accent,
                          installServiceID, std::nullopt, working && !deps.pelto.isAvailable(),
                          [m] { m->installComponents({ZentrovaModel::InstallableComponent::pelto}); }})
            .disabled(serviceDisabled));
    // Tests for the exact kind rather than for "not available", so the button does not flash up
    // while the tools are still being checked. Once shown, it is disabled during any work,
    // including an install of the service.
    if (deps.commandLineTools.kind == InstallationState::Kind::missing)
        parts.push_back(
            Node(MBPillButton{
                     AppResources::tr("安装命令行工具"), "hammer", working ? secondary : Color::white(),
                     working ? subtle : accent, installToolsID, std::nullopt, false,
                     [m] { m->installComponents({ZentrovaModel::InstallableComponent::commandLineTools}); }})
                .disabled(working));
    return VStack(HorizontalAlignment::center, 10, std::move(parts));
}

} // namespace zentrova::app
