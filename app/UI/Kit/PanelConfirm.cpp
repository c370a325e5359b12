/*
 * Turns one stored case into the words and roles of a confirmation dialog. Four switches over the
 * same case give the id, title, message and button text, and alert() gathers them with the two
 * callbacks it is handed. Nothing here performs the confirmed action; that is left to onConfirm. A
 * new case needs a branch in the four switches and, if it should not look destructive, a mention
 * in confirmRole().
 */
#include "app/UI/Kit/PanelConfirm.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

// There is no default label, so a compiler with switch warnings on can point out a case without a
// branch. A value outside the enumerators ends as "unbind" here, but as an empty string in the
// three text methods.
std::string_view PanelConfirm::id() const {
    switch (case_) {
    case Case::unbind:
        return "unbind";
    case Case::restartDaemon:
        return "restart";
    case Case::stopDaemon:
        return "stop";
    case Case::purgeMirror:
        return "purge";
    case Case::logoutAccount:
        return "logout-account";
    case Case::repairSettings:
        return "repair-settings";
    }
    return "unbind";
}

std::string PanelConfirm::title() const {
    switch (case_) {
    case Case::unbind:
        return AppResources::tr("解除绑定？");
    case Case::restartDaemon:
        return AppResources::tr("重启后台服务？");
    case Case::stopDaemon:
        return AppResources::tr("停止后台服务？");
    case Case::purgeMirror:
        return AppResources::tr("删除已上传的终端会话？");
    case Case::logoutAccount:
        return AppResources::tr("退出登录？");
    case Case::repairSettings:
        return AppResources::tr("修复设置文件？");
    }
    return {};
}

std::string PanelConfirm::message() const {
    switch (case_) {
    case Case::unbind:
        // The name is passed as an argument for %@, which keeps it out of the lookup key.
        return AppResources::tr("将清除本机的 %@ 登录信息并停止后台服务。", {"Zentrova"});
    case Case::restartDaemon:
        return AppResources::tr("重启期间手机会短暂断开，几秒后自动恢复。");
    case Case::stopDaemon:
        return AppResources::tr("停止后，手机无法连接这台电脑，直到你再次启动后台服务。");
    case Case::purgeMirror:
        return AppResources::tr("会删除已同步到手机的终端会话，并关闭终端会话同步。此操作无法撤销。");
    case Case::logoutAccount:
        return AppResources::tr("退出后这台设备上的缓存会被清除。");
    case Case::repairSettings:
        return AppResources::tr("会把损坏的文件改名后留在同一个文件夹里（不会删除，备份也不动），然后重启后台"
                                "服务。之后后台服务会用一份新的"
                                "设置启动，这台电脑可能需要重新登记；手机和服务器上的聊天记录不会被删除。");
    }
    return {};
}

std::string PanelConfirm::buttonTitle() const {
    switch (case_) {
    case Case::unbind:
        return AppResources::tr("解除绑定");
    case Case::restartDaemon:
        return AppResources::tr("重启");
    case Case::stopDaemon:
        return AppResources::tr("停止");
    case Case::purgeMirror:
        return AppResources::tr("删除并关闭同步");
    case Case::logoutAccount:
        // Looked up in accountTable, unlike the other button texts here; the devices page fetches
        // its sign-out text the same way.
        return AppResources::trIn(AppResources::accountTable, "退出");
    case Case::repairSettings:
        return AppResources::tr("修复并重启");
    }
    return {};
}

ui::ButtonRole PanelConfirm::confirmRole() const {
    // Groups as (restart or repair) ? none : destructive, so a case not named here is destructive.
    return case_ == Case::restartDaemon || case_ == Case::repairSettings ? ui::ButtonRole::none
                                                                         : ui::ButtonRole::destructive;
}

ui::Alert PanelConfirm::alert(ui::Action onConfirm, ui::Action onDismiss) const {
    ui::Alert a;
    a.title = title();
    a.message = message();
    // id() is a string_view and has to become a std::string before it can be joined to the
    // literal: restartDaemon gives "zentrova.menubar.confirm.restart". Changing an id therefore
    // changes this identifier too.
    a.buttons = {{AppResources::tr("取消"), ui::ButtonRole::cancel, {}, "zentrova.menubar.confirm.cancel"},
                 {buttonTitle(), confirmRole(), std::move(onConfirm),
                  "zentrova.menubar.confirm." + std::string(id())}};
    a.onDismiss = std::move(onDismiss);
    return a;
}

} // namespace zentrova::app
