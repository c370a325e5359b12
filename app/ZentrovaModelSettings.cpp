// The central model's members that the settings pages and the status screen read: the background
// service's status text and the panel's way back.

#include "app/Localization/AppResources.hpp"
#include "app/ZentrovaModel.hpp"

namespace zentrova::app {

// Missing credentials win over the daemon's state: a daemon that is running still reads 待绑定 until
// credentialsExist_ is true.
std::string ZentrovaModel::daemonStatusText() const {
    if (!credentialsExist_.get())
        return AppResources::tr("待绑定");
    using Kind = DaemonState::Kind;
    switch (daemonState_.get().kind) {
    case Kind::running:
        return AppResources::tr("正常");
    case Kind::external:
        return AppResources::tr("外部 daemon · 正常");
    case Kind::restarting:
        return AppResources::tr("恢复中");
    case Kind::failed:
        return AppResources::tr("异常");
    case Kind::stopped:
        return AppResources::tr("已停止");
    case Kind::starting:
        return AppResources::tr("启动中");
    case Kind::disconnected:
        return AppResources::tr("电脑正在重连服务器…");
    case Kind::stopping:
        return AppResources::tr("停止中");
    }
    // The switch has no default, so a kind without a case of its own ends here and reads as a
    // fault, not as healthy.
    return AppResources::tr("异常");
}

// Goes one level up for each call: from agentDetail to agents, then to settings, then to the
// default page. A new page needs a case here, or its way back skips straight to the default page.
PanelPage ZentrovaModel::parentPage(const PanelPage& page) {
    using Case = PanelPage::Case;
    switch (page.page()) {
    case Case::boundPhone:
    case Case::fileAccess:
    case Case::permissions:
    case Case::mirrorExclusions:
    case Case::environment:
    case Case::agents:
    case Case::advanced:
    case Case::devices:
        return PanelPage(Case::settings);
    case Case::agentDetail:
        return PanelPage(Case::agents);
    case Case::sendFiles:
    case Case::settings:
    case Case::home:
        return PanelPage();
    }
    return PanelPage();
}

void ZentrovaModel::showParentPage() {
    panelPage_.set(parentPage(panelPage_.peek()));
}

void ZentrovaModel::setPanelPage(PanelPage page) {
    panelPage_.set(std::move(page));
}

// Counts up rather than setting a flag, so each opening changes the value with no reset in
// between.
void ZentrovaModel::notePopoverOpened() {
    popoverOpenGeneration_.update([](std::int64_t& generation) { ++generation; });
}

// From here on needsSetup() returns false before it looks at the dependencies, so statusTitle()
// goes on to the binding and daemon texts.
void ZentrovaModel::deferSetup() {
    setupDeferred_.set(true);
}

} // namespace zentrova::app
