#include "app/AppMain/ShellViews.hpp"

#include "app/AppMain/ShellModel.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/UI/MBKitColors.hpp"
#include "app/UI/MBPageHeader.hpp"
#include "platform/ui/Views.hpp"

#include <vector>

namespace zentrova::app {

using namespace ui;

Node ShellPlaceholderView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    std::vector<Node> rows;
    rows.push_back(Node(MBPageHeader{title, palette, {}}));
    if (model != nullptr) {
        rows.push_back(Text(model->statusTitle())
                           .font(13, FontWeight::medium)
                           .foreground(MBKitColors::primaryText(palette))
                           .accessibilityIdentifier(statusIdentifier));
        if (auto problem = model->daemonProblem())
            rows.push_back(Text(*problem)
                               .font(12)
                               .foreground(MBKitColors::secondaryText(palette))
                               .accessibilityIdentifier(problemIdentifier));
        std::vector<Node> lines;
        for (const auto& line : model->recentActivity())
            lines.push_back(Text(line).font(11).foreground(MBKitColors::secondaryText(palette)).lineLimit(1));
        if (!lines.empty())
            rows.push_back(VStack(HorizontalAlignment::leading, 2, std::move(lines))
                               .accessibilityIdentifier(activityIdentifier));
    }
    if (!links.empty()) {
        std::vector<Node> buttons;
        for (const auto& link : links)
            buttons.push_back(
                Button(link.title, link.action).accessibilityIdentifier("zentrova.shell.open." + link.name));
        buttons.push_back(Spacer(0));
        rows.push_back(HStack(VerticalAlignment::center, 6, std::move(buttons)));
    }
    if (onQuit)
        rows.push_back(HStack(
            {Spacer(0), Button(AppResources::tr("退出"), onQuit).accessibilityIdentifier(quitIdentifier)}));
    return VStack(HorizontalAlignment::leading, 10, std::move(rows))
        .padding(14)
        .frame(width, std::nullopt, Alignment::topLeading())
        .background(Rectangle().fill(Color::role(ColorRole::windowBackground)));
}

} // namespace zentrova::app
