/*
 * Builds the window as a tree of nodes, with the sidebar on the left and the toolbar above the
 * scrolling page on the right. Each call to body reads the page, the busy flag, the panel data and
 * any export failure afresh from the model. Control flows back through the button actions, which
 * call the model, and the next body shows the result. The palette is made once in body and passed
 * down, so all parts are drawn for the same scheme.
 */
#include "app/UI/Usage/UsagePanelWindowView.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/UsageWindowColors.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

std::string UsagePanelWindowView::title() const {
    return UsagePanelPages::title(model->page());
}

std::string UsagePanelWindowView::stalenessLine(const kit::UsagePanelData& data) {
    return data.isStale ? AppResources::tr("数据较旧 · ") + data.updatedText : data.updatedText;
}

Node UsagePanelWindowView::sidebar(const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    std::vector<Node> rows;
    // Rows follow the order of allCases, so a page added there gets its row without a change here.
    for (auto page : UsagePanelPages::allCases) {
        const bool current = model->page() == page;
        // The action captures its own shared pointer, which keeps the model alive for as long as
        // the button and does not refer to this view.
        auto windowModel = model;
        // The frame takes the full width and is applied before the background, so the selected
        // row's highlight spans the sidebar. In the other order it would hug the icon and title.
        FlexFrame rowFrame;
        rowFrame.minHeight = 34;
        rowFrame.maxWidth = infinity;
        rowFrame.alignment = Alignment::leading();
        auto label =
            HStack(VerticalAlignment::center, 8,
                   {Symbol(std::string(UsagePanelPages::symbol(page))).font(13).frame(20, std::nullopt),
                    Text(UsagePanelPages::title(page))
                        .font(13, current ? FontWeight::semibold : FontWeight::regular),
                    Spacer(0)})
                .padding(Edge::horizontal, 10)
                .frame(rowFrame)
                .foreground(current ? colors.accent : colors.primaryText)
                .background(RoundedRectangle(8).fill(current ? colors.selectedRow : Color::clear()));
        // The identifier is built from the raw value rather than the title, so it stays the same
        // in every language.
        rows.push_back(Button([windowModel, page] { windowModel->setPage(page); }, std::move(label))
                           .accessibilityIdentifier("zentrova.usage.sidebar." +
                                                    std::string(UsagePanelPages::rawValue(page))));
    }
    rows.push_back(Spacer(12));
    FlexFrame footerFrame;
    footerFrame.maxWidth = infinity;
    footerFrame.alignment = Alignment::leading();
    // The dot has one fixed colour and reflects no state. Dot and name are combined so that
    // assistive technology meets them as one element.
    rows.push_back(HStack(VerticalAlignment::center, 6,
                          {Circle().fill(colors.healthyGreen).frame(6, 6),
                           Text(AppResources::tr("本机 · ") + model->appModel().menuBarComputerName())
                               .font(11)
                               .foreground(colors.secondaryText)
                               .lineLimit(2)})
                       .frame(footerFrame)
                       .padding(8)
                       .accessibilityElement(AccessibilityChildren::combine)
                       .accessibilityIdentifier("zentrova.usage.sidebar-footer"));
    return VStack(HorizontalAlignment::center, 4, std::move(rows))
        .padding(8)
        .frame(sidebarWidth, std::nullopt);
}

Node UsagePanelWindowView::toolbar(const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    auto windowModel = model;
    // While busy the arrow gives way to a spinner, but the button keeps its action; a press then
    // reaches refresh, which ignores it.
    Node refreshLabel = model->isRefreshing() ? Node(ProgressView().controlSize(ControlSize::small))
                                              : Node(Symbol("arrow.clockwise"));
    // The leading spacer takes the spare width and pushes the line and both buttons to the right
    // edge.
    return HStack(
        VerticalAlignment::center, 10,
        {Spacer(0),
         Text(stalenessLine(model->panelData()))
             .font(11)
             .foreground(colors.secondaryText)
             .accessibilityIdentifier("zentrova.usage.staleness"),
         Button([windowModel] { windowModel->exportCSV(); }, Symbol("square.and.arrow.up"),
                ButtonStyle::borderless)
             .help(AppResources::tr("导出 day、agent、model、tokens、cost、requests；不含项目名与会话 ID"))
             .accessibilityLabel(AppResources::tr("导出 CSV"))
             .accessibilityIdentifier("zentrova.usage.export-csv"),
         Button([windowModel] { windowModel->refresh(); }, std::move(refreshLabel), ButtonStyle::borderless)
             .keyboardShortcut({"r", KeyboardShortcut::command})
             .help(AppResources::tr("刷新（Ctrl+R）"))
             .accessibilityLabel(AppResources::tr("刷新用量"))
             .accessibilityIdentifier("zentrova.usage.refresh")});
}

Node UsagePanelWindowView::body(const Environment& env) const {
    const MenuBarPalette palette{env.dark()};
    const auto colors = UsageWindowColors::of(palette);
    // Any page other than settings shows the usage page. Both pages are members of this view, so
    // switching replaces neither of them.
    Node page = model->page() == UsagePanelPage::settings ? Node(settingsPage) : Node(usagePage);
    // These minimums hold for the scroll area alone. With the 180 point sidebar and no spacing
    // between the columns, the window's content needs at least 700 points in width.
    FlexFrame detailFrame;
    detailFrame.minWidth = 520;
    detailFrame.minHeight = 420;
    detailFrame.maxWidth = infinity;
    detailFrame.maxHeight = infinity;
    // Lets a short page fill the scroll area, so its background covers the whole of it while the
    // content stays at the top left.
    FlexFrame pageFrame;
    pageFrame.maxWidth = infinity;
    pageFrame.maxHeight = infinity;
    pageFrame.alignment = Alignment::topLeading();
    auto detail = VStack(HorizontalAlignment::leading, 0,
                         {toolbar(palette).padding(Edge::horizontal, 20).padding(Edge::top, 10),
                          // The page carries the window's background: the host's scroll area paints its own.
                          ScrollView(std::move(page).padding(20).frame(pageFrame).background(
                                         Rectangle().fill(colors.windowBackground)),
                                     Axis::vertical, true)
                              .frame(detailFrame)});

    // The alert exists exactly as long as the model keeps a failure. Dismissing it clears that
    // failure; otherwise the next body would bring the alert back.
    std::optional<Alert> failure;
    if (model->exportFailure()) {
        Alert a;
        a.title = *model->exportFailure();
        auto windowModel = model;
        a.onDismiss = [windowModel] { windowModel->clearExportFailure(); };
        failure = std::move(a);
    }
    FlexFrame whole;
    whole.maxWidth = infinity;
    whole.maxHeight = infinity;
    whole.alignment = Alignment::topLeading();
    return HStack(VerticalAlignment::top, 0, {sidebar(palette), std::move(detail)})
        .frame(whole)
        .background(Rectangle().fill(colors.windowBackground))
        .alert(std::move(failure));
}

} // namespace zentrova::app
