/*
 * Supplies the wording and the button style of the confirmation alert for each grave action. One
 * table function holds the three source texts of an action together, and the public functions each
 * pick one of them and pass it through the translation lookup. The action itself runs elsewhere.
 */
#include "app/UI/PanelConfirm.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

namespace {

// Holds pointers to string literals, which live for the whole program, so returning it by value is
// cheap and leaves nothing dangling.
struct ConfirmTexts {
    const char* title;
    const char* message;
    const char* button;
};

// The Chinese texts double as lookup keys for the translation, so editing one here also changes
// the key that is looked up.
ConfirmTexts textsOf(PanelConfirm confirm) {
    switch (confirm) {
    case PanelConfirm::unbind:
        return {"解除绑定？", "将清除本机的 Zentrova 登录信息并停止后台服务。", "解除绑定"};
    case PanelConfirm::restartDaemon:
        return {"重启后台服务？", "重启期间手机会短暂断开，几秒后自动恢复。", "重启"};
    case PanelConfirm::stopDaemon:
        return {"停止后台服务？", "停止后，手机无法连接这台电脑，直到你再次启动后台服务。", "停止"};
    case PanelConfirm::purgeMirror:
        return {"删除已上传的终端会话？",
                "会删除已同步到手机的终端会话，并关闭终端会话同步。此操作无法撤销。", "删除并关闭同步"};
    case PanelConfirm::logoutAccount:
        return {"退出登录？", "退出后这台设备上的缓存会被清除。", "退出"};
    case PanelConfirm::repairSettings:
        return {"修复设置文件？",
                "会把损坏的文件改名后留在同一个文件夹里（不会删除，备份也不动），然后重启后台服务。之后后台服"
                "务会用一份新的设置启动，这台电脑可能需要重新登记；手机和服务器上的聊天记录不会被删除。",
                "修复并重启"};
    }
    return {"", "", ""};
}

} // namespace

std::string PanelConfirmText::title(PanelConfirm confirm) {
    return AppResources::tr(textsOf(confirm).title);
}

std::string PanelConfirmText::message(PanelConfirm confirm) {
    return AppResources::tr(textsOf(confirm).message);
}

std::string PanelConfirmText::buttonTitle(PanelConfirm confirm) {
    return AppResources::tr(textsOf(confirm).button);
}

// Written as a list of exceptions: an action added to the enum reads as destructive until it is
// named here.
bool PanelConfirmText::isDestructive(PanelConfirm confirm) {
    return confirm != PanelConfirm::restartDaemon && confirm != PanelConfirm::repairSettings;
}

// These names stay untranslated, so a log reads the same in any interface language.
const char* PanelConfirmText::name(PanelConfirm confirm) {
    switch (confirm) {
    case PanelConfirm::unbind:
        return "unbind";
    case PanelConfirm::restartDaemon:
        return "restartDaemon";
    case PanelConfirm::stopDaemon:
        return "stopDaemon";
    case PanelConfirm::purgeMirror:
        return "purgeMirror";
    case PanelConfirm::logoutAccount:
        return "logoutAccount";
    case PanelConfirm::repairSettings:
        return "repairSettings";
    }
    return "";
}

} // namespace zentrova::app
