/*
 * Builds the settings page as six titled cards of switches, notes and collection states. Most
 * switches keep no copy of their value: the binding's getter asks the window source and its setter
 * writes back to it or to its defaults. The quota alert switch differs, since it shows view state
 * that is loaded from the alert store when its card appears and written to both on a change.
 * Deleting the cache runs through two more pieces of view state, one that opens the confirmation
 * and one that holds the line shown afterwards.
 */
#include "app/UI/Usage/UsageSettingsPage.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/Kit/PanelCard.hpp"
#include "app/UI/Kit/PanelSectionTitle.hpp"
#include "app/UI/Kit/UsageWindowColors.hpp"
#include "app/Usage/UsageAlertStore.hpp"
#include "app/Usage/UsageSettings.hpp"
#include "app/Usage/UsageSurface.hpp"
#include "kit/Usage/UsageAgentDisplay.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

namespace {

std::string trSettings(std::string_view key) {
    return AppResources::tr(key);
}

} // namespace

// This is the reading half of an agent's switch and passes both the current and the legacy key to
// the lookup. The writing half in body goes through the source's setUsageAgentEnabled.
bool UsageSettingsPage::agentEnabled(const std::string& agentID) const {
    auto& source = model->appModel();
    return UsageSettings::boolValue(UsageSettings::agentSettingKey(agentID),
                                    UsageSettings::agentLegacyKey(agentID), source.defaults(),
                                    source.accountDatabase());
}

// Copies the stored flag into the view state. The switch reads only that state, so without this
// call it would show the initial value and not the saved one.
void UsageSettingsPage::loadQuotaAlerts() const {
    auto& source = model->appModel();
    const UsageAlertStore store{source.accountDatabase(), source.machineID()};
    quotaAlertsOn.set(store.loadSettings(model->now()).quotaEnabled);
}

void UsageSettingsPage::setQuotaAlerts(bool on) const {
    // The view state is set before the store is touched, so the switch moves whatever becomes of
    // the saving.
    quotaAlertsOn.set(on);
    auto& source = model->appModel();
    const UsageAlertStore store{source.accountDatabase(), source.machineID()};
    // Loads the whole settings, changes one field and saves them all back. Starting from a fresh
    // value instead would overwrite the other stored fields with defaults.
    auto settings = store.loadSettings(model->now());
    settings.quotaEnabled = on;
    // Without a database nothing is stored: the switch changes only on screen.
    store.saveSettings(settings, model->now());
}

// The toggle's own label is empty because the title is drawn beside it as text. The row is
// therefore combined into one accessibility element that carries the title as its label, while the
// identifier stays on the toggle.
Node UsageSettingsPage::toggleRow(const std::string& title, std::optional<std::string> caption,
                                  Binding<bool> isOn, const MenuBarPalette& palette,
                                  const std::string& identifier) {
    const auto colors = UsageWindowColors::of(palette);
    std::vector<Node> texts{Text(title).font(12).foreground(colors.primaryText)};
    if (caption)
        texts.push_back(Text(*caption).font(10).foreground(colors.secondaryText));
    return HStack({VStack(HorizontalAlignment::leading, 2, std::move(texts)), Spacer(8),
                   Toggle("", std::move(isOn), ToggleStyle::switchStyle).accessibilityIdentifier(identifier)})
        .padding(Edge::horizontal, 10)
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityLabel(title);
}

Node UsageSettingsPage::group(const std::string& title, std::vector<Node> rows,
                              const MenuBarPalette& palette) const {
    return VStack(HorizontalAlignment::leading, 10,
                  {Node(PanelSectionTitle{title, palette}),
                   Node(PanelCard{palette, VStack(HorizontalAlignment::leading, 8, std::move(rows))})});
}

Node UsageSettingsPage::healthRows(const MenuBarPalette& palette) const {
    const auto colors = UsageWindowColors::of(palette);
    // Taken once per build, so all rows come from the same reading. An empty list gives a single
    // line of text in place of the rows.
    const auto health = model->panelData().health;
    if (health.empty())
        return Text(trSettings("还没有采集记录")).font(11).foreground(colors.secondaryText);
    std::vector<Node> rows;
    FlexFrame nameFrame;
    // The fixed width makes the observation texts of all rows start in one column, however long
    // the names are.
    nameFrame.width = 110;
    nameFrame.alignment = Alignment::leading();
    for (const auto& row : health) {
        std::vector<Node> parts{Text(row.name).font(11).frame(nameFrame),
                                Text(row.observedText).font(11).foreground(colors.secondaryText)};
        if (row.errorCode)
            parts.push_back(Text(*row.errorCode)
                                .font(Font::system(10, FontWeight::regular, FontDesign::monospaced))
                                .foreground(colors.warningOrange));
        // The spacer divides the row: name, time and error code stay on the left, and the state
        // word goes to the right edge.
        parts.push_back(Spacer(8));
        // An agent never observed says so once ("未观测"); "较旧" is for data that did come, long ago.
        if (row.observed)
            parts.push_back(Text(trSettings(row.isStale ? "较旧" : "正常"))
                                .font(10)
                                .foreground(row.isStale ? colors.warningOrange : colors.secondaryText));
        // The name sets no colour of its own and takes this one; the other texts bring theirs. The
        // row's identity is its agent rather than its position, so it holds when the list changes
        // order.
        rows.push_back(HStack(std::move(parts))
                           .foreground(colors.primaryText)
                           .accessibilityIdentifier("zentrova.usage.health." + row.agent)
                           .id(row.agent));
    }
    return VStack(HorizontalAlignment::leading, 8, std::move(rows));
}

Node UsageSettingsPage::body(const Environment& env) const {
    const MenuBarPalette palette{env.dark()};
    const auto colors = UsageWindowColors::of(palette);
    auto windowModel = model;
    // The bindings below capture this plain pointer. That relies on the source outliving the
    // window model, as the model's collaborators require.
    UsageWindowSource* source = &model->appModel();

    // Each getter asks the source when it is read, so a setting changed elsewhere shows at the
    // next redraw.
    std::vector<Node> general{
        toggleRow(trSettings("用量统计"), trSettings("关闭即停止采集并撤回云端快照"),
                  Binding<bool>([source] { return source->usageReportingEnabled(); },
                                [source](bool on) { source->setUsageReportingEnabled(on); }),
                  palette, "zentrova.usage.setting.reporting"),
        toggleRow(trSettings("显示项目名"), trSettings("关闭后只上传项目哈希"),
                  Binding<bool>([source] { return source->showUsageProjectNames(); },
                                [source](bool on) { source->setShowUsageProjectNames(on); }),
                  palette, "zentrova.usage.setting.project-names"),
    };

    std::vector<Node> agents;
    for (const auto& id : UsageSurface::usageAdapterAgents()) {
        // The getter captures a copy of the page instead of this, because the binding can be read
        // after this view object is gone. The copy's shared pointer keeps the model alive.
        const auto page = *this;
        agents.push_back(
            toggleRow(kit::UsageAgentDisplay::name(id), std::nullopt,
                      Binding<bool>([page, id] { return page.agentEnabled(id); },
                                    [source, id](bool on) { source->setUsageAgentEnabled(id, on); }),
                      palette, "zentrova.usage.setting.agent." + id)
                .id(id));
    }
    agents.push_back(Text(trSettings("Gemini 与自定义 ACP 适配器为 P1；出现后会在这里出现开关。"))
                         .font(10)
                         .foreground(colors.secondaryText));

    // The getter asks the source, but the setter writes the defaults directly, for "claude" under
    // "usageQuotaSource.claude". The switch can show its new state only if the source reads that
    // same key.
    auto quotaSource = [source](const std::string& id) {
        return Binding<bool>([source, id] { return source->isUsageQuotaSourceEnabled(id); },
                             [source, id](bool on) { source->defaults().set("usageQuotaSource." + id, on); });
    };
    // The last row is plain text without a switch. It repeats the 10 point side padding of
    // toggleRow so that its text lines up with the rows above.
    std::vector<Node> quotaSources{
        toggleRow("Claude statusLine", trSettings("只读 ~/.zentrova/quota/claude.json"),
                  quotaSource("claude"), palette, "zentrova.usage.setting.quota-source.claude"),
        toggleRow("Codex rollout", trSettings("只读 ~/.codex rollout；不读 auth.json"), quotaSource("codex"),
                  palette, "zentrova.usage.setting.quota-source.codex"),
        HStack(
            {Text(trSettings("Gemini 助手文件")).font(12), Spacer(), Text(trSettings("未来版本")).font(10)})
            .foreground(colors.secondaryText)
            .padding(Edge::horizontal, 10),
    };

    const auto page = *this;
    // Reads the view state and not the store, so a redraw costs no load; the setter updates both.
    std::vector<Node> notifications{toggleRow(trSettings("额度 80% / 90%"),
                                              trSettings("本地通知；打开 App 后更新"),
                                              Binding<bool>([page] { return page.quotaAlertsOn.get(); },
                                                            [page](bool on) { page.setQuotaAlerts(on); }),
                                              palette, "zentrova.usage.setting.quota-alerts")};

    auto confirm = confirmDelete;
    auto deleted = deletionLine;
    std::optional<Alert> dialog;
    // The dialog is built only while the flag is set. The button below merely sets it, so nothing
    // is deleted before the destructive choice is made.
    if (confirmDelete.get()) {
        Alert a;
        a.style = Alert::Style::confirmationDialog;
        a.title = trSettings("删除本机用量缓存？");
        a.titleVisible = true;
        a.message = trSettings("删除本机缓存与额度历史，并撤回这台电脑的云端用量快照；采集会继续。");
        // Runs the deletion and keeps the text it returns for the line under the button. The
        // cancel button has no action at all.
        a.buttons = {AlertButton{trSettings("删除（撤回云端快照）"), ButtonRole::destructive,
                                 [source, deleted] { deleted.set(source->deleteLocalUsageData()); },
                                 std::nullopt},
                     AlertButton{trSettings("取消"), ButtonRole::cancel, {}, std::nullopt}};
        // Neither button resets the flag; this does, and without it the next redraw would build
        // the dialog again.
        a.onDismiss = [confirm] { confirm.set(false); };
        dialog = std::move(a);
    }
    std::vector<Node> privacy{
        Button([confirm] { confirm.set(true); },
               Text(trSettings("删除本机用量缓存…")).font(12).foreground(Color::role(ColorRole::red)),
               ButtonStyle::borderless)
            .accessibilityIdentifier("zentrova.usage.delete-local")
            .alert(std::move(dialog))};
    // Absent until a deletion has returned a text. The line limit is lifted so that a long result
    // wraps and is not cut off.
    if (const auto line = deletionLine.get())
        privacy.push_back(Text(*line)
                              .font(10)
                              .foreground(colors.secondaryText)
                              .lineLimit(std::nullopt)
                              .accessibilityIdentifier(deletionLineIdentifier));

    // The closing spacer takes the spare height, which keeps the cards together at the top.
    return VStack(HorizontalAlignment::leading, 14,
                  {group(trSettings("通用"), std::move(general), palette),
                   group(trSettings("智能体"), std::move(agents), palette),
                   group(trSettings("额度来源"), std::move(quotaSources), palette),
                   group(trSettings("通知"), std::move(notifications), palette).onAppear([page] {
                       // Loading is tied to the card's appearance and not done in body, which runs
                       // at every redraw and would load from the store each time.
                       page.loadQuotaAlerts();
                   }),
                   group(trSettings("隐私"), std::move(privacy), palette),
                   group(trSettings("诊断 · 采集状态"), {healthRows(palette)}, palette), Spacer(0)});
}

} // namespace zentrova::app
