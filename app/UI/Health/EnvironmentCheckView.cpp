#include "app/UI/Health/EnvironmentCheckView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/FileAccessAuthorization.hpp"
#include "app/UI/Kit/CopiedMark.hpp"
#include "app/UI/Kit/HealthScreenTones.hpp"
#include "app/UI/Kit/MBCard.hpp"
#include "app/UI/Kit/MBCompactButton.hpp"
#include "app/UI/Kit/MBKitColors.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/ZentrovaModel.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/ui/Views.hpp"

#include <string>
#include <vector>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using namespace ui;

namespace {

FlexFrame envCheckFullWidth(Alignment alignment = Alignment::leading()) {
    FlexFrame f;
    f.maxWidth = infinity;
    f.alignment = alignment;
    return f;
}

FlexFrame envCheckMinHeight(double height) {
    FlexFrame f;
    f.maxWidth = infinity;
    f.minHeight = height;
    f.alignment = Alignment::leading();
    return f;
}

} // namespace

void EnvironmentCheckView::refresh(bool force) const {
    model->refreshSystemState();
    model->refreshPermissions(force);
}

void EnvironmentCheckView::perform(const EnvironmentCheckAction& action) const {
    using Kind = EnvironmentCheckAction::Kind;
    switch (action.kind) {
    case Kind::openSettings:
        FileAccessAuthorization::openSettingsPane(action.payload);
        model->refreshPermissions(false);
        return;
    case Kind::openTerminalLogin:
        model->openTerminalLogin(action.payload);
        return;
    case Kind::restartDaemon:
        model->restartDaemon();
        return;
    case Kind::pair:
        if (onRepair)
            onRepair();
        return;
    case Kind::showAgents:
        if (onShowAgents)
            onShowAgents();
        else
            model->setPanelPage(PanelPage(PanelPage::Case::agents));
        return;
    case Kind::installDeveloperTools:
        model->installComponents({ZentrovaModel::InstallableComponent::commandLineTools});
        return;
    case Kind::enableLoginItem:
        model->authorizeLoginItem();
        return;
    case Kind::authorizeAccessibility:
        model->authorizeAccessibility();
        return;
    case Kind::authorizeNotifications:
        model->authorizeNotifications();
        return;
    case Kind::relaunchApp:
        model->relaunchApp();
        return;
    }
}

void EnvironmentCheckView::copyDiagnostic() const {
    if (clipboard)
        clipboard->setString(model->environmentHealth().diagnosticText());
    CopiedMark::show(copiedDiagnostic, *model->parts().mainExecutor, model->parts().sleeper, redraw);
}

Node EnvironmentCheckView::body(const Environment& env) const {
    const auto palette = MenuBarPalette::forEnvironment(env);
    const Color primary = MBKitColors::primaryText(palette);
    const Color secondary = MBKitColors::secondaryText(palette);
    const Color actionFill = MBKitColors::accent(palette);
    const Color neutralFill = MBKitColors::cardFill(palette);
    const EnvironmentHealth health = model->environmentHealth();
    const EnvironmentCheckView self = *this;

    auto row = [&](const EnvironmentHealth::Item& item) {
        std::vector<Node> line{
            VStack(HorizontalAlignment::leading, 2,
                   {Text(item.title).font(12, FontWeight::medium).foreground(primary),
                    Text(item.detail).font(10).foreground(secondary).lineLimit(std::nullopt)}),
            Spacer(8)};
        if (item.button)
            line.push_back(Node(MBCompactButton{item.button->title, std::nullopt, Color::white(), actionFill,
                                                actionPrefix + item.id,
                                                [self, a = item.button->action] { self.perform(a); }}));
        std::vector<Node> parts{HStack(VerticalAlignment::center, 8, std::move(line))};
        if (item.note) {
            std::vector<Node> note{
                Text(item.note->text).font(10).foreground(secondary).lineLimit(std::nullopt)};
            if (item.note->button) {
                note.push_back(Spacer(6));
                note.push_back(Node(MBCompactButton{
                    item.note->button->title, std::nullopt, primary, neutralFill, notePrefix + item.id,
                    [self, a = item.note->button->action] { self.perform(a); }}));
            }
            parts.push_back(HStack(VerticalAlignment::center, 0, std::move(note)).padding(Edge::top, 4));
        }
        return VStack(HorizontalAlignment::leading, 0, std::move(parts))
            .padding(Edge::horizontal, 10)
            .padding(Edge::vertical, 7)
            .frame(envCheckMinHeight(36))
            .accessibilityElement(AccessibilityChildren::contain)
            .accessibilityIdentifier(rowPrefix + item.id)
            .id(item.id);
    };
    auto transientRow = [&](const EnvironmentHealth::Item& item) {
        return HStack(VerticalAlignment::center, 8,
                      {VStack(HorizontalAlignment::leading, 2,
                              {Text(item.title).font(12, FontWeight::medium).foreground(primary),
                               Text(item.detail).font(10).foreground(secondary)}),
                       Spacer(8), ProgressView().controlSize(ControlSize::small)})
            .padding(Edge::horizontal, 10)
            .padding(Edge::vertical, 7)
            .frame(envCheckMinHeight(36))
            .accessibilityElement(AccessibilityChildren::contain)
            .accessibilityIdentifier(rowPrefix + item.id)
            .id(item.id);
    };
    auto disclosure = [&](const std::string& title, const State<bool>& expanded, const char* id,
                          std::vector<Node> content) {
        const bool open = expanded.get();
        std::vector<Node> stack{
            Button(
                [expanded] { expanded.set(!expanded.get()); },
                HStack(VerticalAlignment::center, 0,
                       {Text(title).font(12, FontWeight::medium).foreground(primary).fixedSize(true, false),
                        Spacer(8),
                        Symbol(open ? "chevron.down" : "chevron.right")
                            .font(10, FontWeight::semibold)
                            .foreground(secondary)
                            .accessibilityHidden()})
                    .padding(Edge::horizontal, 10)
                    .frame(envCheckMinHeight(36))
                    .background(Rectangle().fill(Color::clear())))
                .accessibilityIdentifier(id)};
        if (open)
            for (auto& c : content)
                stack.push_back(std::move(c));
        return Node(MBCard{palette, 0, {VStack(HorizontalAlignment::leading, 0, std::move(stack))}});
    };

    std::vector<Node> sections;

    // The headline looks only at `probing` and `needsAction`.
    std::vector<Node> headline;
    if (health.probing) {
        headline.push_back(ProgressView().controlSize(ControlSize::small));
        headline.push_back(
            Text(AppResources::tr("正在检查…")).font(15, FontWeight::semibold).foreground(primary));
    } else if (!health.needsAction.empty()) {
        headline.push_back(Symbol("exclamationmark.circle.fill")
                               .font(22)
                               .foreground(HealthScreenTones::attention(palette))
                               .accessibilityHidden());
        headline.push_back(Text(health.statusText()).font(15, FontWeight::semibold).foreground(primary));
    } else {
        headline.push_back(Symbol("checkmark.circle.fill")
                               .font(22)
                               .foreground(HealthScreenTones::good(palette))
                               .accessibilityHidden());
        headline.push_back(
            VStack(HorizontalAlignment::leading, 2,
                   {Text(AppResources::tr("一切正常")).font(15, FontWeight::semibold).foreground(primary),
                    Text(AppResources::tr("这台电脑已准备好。")).font(11).foreground(secondary)}));
    }
    headline.push_back(Spacer(0));
    sections.push_back(HStack(VerticalAlignment::center, 10, std::move(headline))
                           .padding(Edge::horizontal, 4)
                           .accessibilityElement(AccessibilityChildren::combine)
                           .accessibilityIdentifier(statusIdentifier));

    if (!health.needsAction.empty() || !health.transient.empty()) {
        std::vector<Node> rows;
        for (const auto& item : health.needsAction)
            rows.push_back(row(item));
        for (const auto& item : health.transient)
            rows.push_back(transientRow(item));
        sections.push_back(Node(MBCard{palette, 6, std::move(rows)}));
    }

    if (!health.optional.empty()) {
        std::vector<Node> rows;
        for (const auto& item : health.optional)
            rows.push_back(row(item));
        sections.push_back(
            disclosure(health.optionalTitle(), optionalExpanded, optionalDisclosure, std::move(rows)));
    }

    std::vector<Node> details;
    auto detailRow = [&](const std::string& label, const std::string& value, const std::string& key) {
        details.push_back(HStack(VerticalAlignment::top, 10,
                                 {Text(label).font(11).foreground(secondary), Spacer(8),
                                  Text(value)
                                      .font(11)
                                      .foreground(primary)
                                      .multilineTextAlignment(TextAlignment::trailing)
                                      .lineLimit(std::nullopt)})
                              .padding(Edge::horizontal, 10)
                              .padding(Edge::vertical, 5)
                              .id(key));
    };
    const auto& info = health.details;
    if (!info.installedAgents.empty()) {
        std::string joined;
        for (const auto& name : info.installedAgents)
            joined += (joined.empty() ? "" : AppResources::tr("、")) + name;
        detailRow(AppResources::tr("智能体"), joined, "agents");
    }
    detailRow("Zentrova", info.appVersion, "app");
    detailRow("Linux", info.systemVersion, "system");
    detailRow(AppResources::tr("运行环境"), AppResources::tr(info.runtimeVersion ? "已内置" : "未找到"),
              "runtime");
    if (info.daemonProblem)
        detailRow(AppResources::tr("后台服务"), *info.daemonProblem, "daemon");
    if (info.loginItemUnavailable)
        detailRow(AppResources::tr("开机自动运行"), *info.loginItemUnavailable, "loginItem");
    for (const auto& entry : info.unverifiable)
        detailRow(entry, AppResources::tr("暂时无法确认，请点 重新检查"), "unverifiable." + entry);
    for (const auto& line : info.advice)
        details.push_back(Text(line)
                              .font(10)
                              .foreground(secondary)
                              .lineLimit(std::nullopt)
                              .frame(envCheckFullWidth())
                              .padding(Edge::horizontal, 10)
                              .padding(Edge::vertical, 4)
                              .id("advice." + line));
    const bool copied = copiedDiagnostic.get();
    details.push_back(
        HStack(VerticalAlignment::center, 8,
               {Node(MBPillButton{AppResources::tr("重新检查"), "arrow.clockwise", primary, neutralFill,
                                  "envcheck-recheck", std::nullopt, false, [self] { self.refresh(true); }}),
                Node(MBPillButton{AppResources::tr(copied ? "已复制" : "复制诊断信息"), "doc.on.doc", primary,
                                  neutralFill, "envcheck-copy", std::nullopt, false,
                                  [self] { self.copyDiagnostic(); }})})
            .padding(Edge::horizontal, 10)
            .padding(Edge::top, 8));
    details.push_back(Node(MBPillButton{AppResources::tr("管理智能体"), std::nullopt, primary, neutralFill,
                                        "envcheck-agents", std::nullopt, false,
                                        [self] {
                                            self.perform(EnvironmentCheckAction::of(
                                                EnvironmentCheckAction::Kind::showAgents));
                                        }})
                          .padding(Edge::horizontal, 10)
                          .padding(Edge::top, 8)
                          .padding(Edge::bottom, 4));
    sections.push_back(
        disclosure(AppResources::tr("详情"), detailsExpanded, detailsDisclosure, std::move(details)));

    const bool active = env.window.applicationActive;
    return VStack(HorizontalAlignment::center, 10, std::move(sections))
        .accessibilityIdentifier(identifier)
        .onAppear([self] { self.refresh(false); })
        .onChange(active ? "active" : "inactive",
                  [self, active] {
                      if (active)
                          self.refresh(false);
                  })
        // The verdict depends on the time: the timeline builds the view again every 2 s.
        .timelinePeriod(pollPeriod);
}

} // namespace zentrova::app
