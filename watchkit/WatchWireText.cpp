/*
 * Converts between message codes and the sentences a user reads. The wire functions build the
 * coded form from the sentinel, the code's name and an optional detail; render takes that form
 * apart and gets the sentence from text, which looks it up by key. Texts without the sentinel come
 * back from render as they are, so plain and coded texts can share one field.
 */
#include "watchkit/WatchWireText.hpp"

#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

// The switch has no default, so a compiler that checks enum switches can report a code without a
// sentence. The views point at string literals and stay valid for the whole run. Editing a
// sentence here also changes the key that text passes to trWatch, so the translations must follow.
std::string_view WatchWire::key(WatchWireText code) {
    switch (code) {
    case WatchWireText::monitorOnlyMachine:
        return "这台电脑设成了只监控";
    case WatchWireText::terminalSession:
        return "这是电脑终端里的会话，请在电脑上处理";
    case WatchWireText::serverUnreachable:
        return "没连上服务器，请打开 App 处理";
    case WatchWireText::approvalGone:
        return "这条确认已失效或已处理";
    case WatchWireText::sessionGone:
        return "这个会话已不存在";
    case WatchWireText::sendFailed:
        return "没有发出去，请在 iPhone 上重试";
    case WatchWireText::interruptFailed:
        return "中断失败：%@";
    case WatchWireText::pinnedUnavailable:
        return "固定的项目不可用（电脑离线或目录已删除），请在 iPhone 上处理";
    case WatchWireText::noMachineOrAgent:
        return "没有可用的电脑或智能体，请在 iPhone 上新建";
    case WatchWireText::confirmFolderOnPhone:
        return "需要在 iPhone 上确认目录";
    case WatchWireText::newTaskFailed:
        return "新建任务失败，请在 iPhone 上重试";
    case WatchWireText::requestIncomplete:
        return "请求不完整";
    case WatchWireText::accountChanged:
        return "账号已变化，请在 iPhone 上重新同步";
    case WatchWireText::interruptExpired:
        return "中断请求已过期，请重新中断";
    case WatchWireText::approvalExpired:
        return "审批请求已过期，请重新查看";
    case WatchWireText::handleOnPhone:
        return "请在 iPhone 上处理";
    case WatchWireText::holdToConfirm:
        return "高风险操作需要在手表上按住确认";
    case WatchWireText::settingExpired:
        return "设置已过期，请重新选择";
    case WatchWireText::noWords:
        return "没有听到内容";
    case WatchWireText::messageExpired:
        return "消息已过期，请重新说";
    case WatchWireText::noRecording:
        return "没有收到录音，请重新说";
    case WatchWireText::tooLong:
        return "内容太长，请在 iPhone 上发送";
    case WatchWireText::dictationExpired:
        return "消息已过期，请重新听写";
    case WatchWireText::processing:
        return "正在处理";
    case WatchWireText::newTaskUnsupported:
        return "当前版本不支持新建任务，请在 iPhone 上新建";
    case WatchWireText::setDefaultUnsupported:
        return "当前版本不支持修改手表默认会话";
    case WatchWireText::interruptUnsupported:
        return "当前版本不支持在手表上中断，请在 iPhone 上处理";
    case WatchWireText::speechUnavailable:
        return "这台 iPhone 暂不能识别语音";
    case WatchWireText::questionOnPhone:
        return "请在 iPhone 上回答";
    case WatchWireText::planOnPhone:
        return "请在 iPhone 上查看计划";
    case WatchWireText::openClawOnComputer:
        return "请在 OpenClaw 里处理";
    case WatchWireText::finishedContinue:
        return "做完了，要继续吗";
    case WatchWireText::askedYou:
        return "向你提问";
    case WatchWireText::cannotResume:
        return "%@ 无法续接";
    case WatchWireText::riskIrreversibleDelete:
        return "不可恢复的删除";
    case WatchWireText::riskOverwritesRemote:
        return "会覆盖远端代码";
    case WatchWireText::riskLosesChanges:
        return "会丢失未提交改动";
    case WatchWireText::riskAdmin:
        return "管理员权限";
    case WatchWireText::riskConfirmFirst:
        return "请确认后再允许";
    case WatchWireText::riskPush:
        return "推送到远端";
    case WatchWireText::riskInstalls:
        return "会安装软件";
    case WatchWireText::riskEditsFiles:
        return "会修改文件";
    case WatchWireText::riskNetwork:
        return "会访问网络";
    case WatchWireText::riskRunsOnComputer:
        return "会在电脑上执行";
    case WatchWireText::unknownWireCode:
        return "信息暂时无法显示，请在 iPhone 上查看";
    case WatchWireText::speechNeedsSetup:
        return "请先在 iPhone 的 设置 › Apple Watch 开启语音识别";
    case WatchWireText::speechOff:
        return "iPhone 的语音识别已关闭，请在系统设置里开启";
    case WatchWireText::speechUnsupported:
        return "这台 iPhone 暂时不能识别语音";
    case WatchWireText::notHeard:
        return "没听清，请再说一次";
    case WatchWireText::speechTimeout:
        return "识别超时，请再说一次";
    }
    // Reached only for a value outside the enumeration, which gets an empty key.
    return {};
}

std::string WatchWire::wire(WatchWireText code) {
    // The name comes from the same table that render parses, which keeps both directions in step.
    return std::string(sentinel) + std::string(watchWireTextWire.name(code));
}

std::string WatchWire::wire(WatchWireText code, std::string_view detail) {
    // Accepts a detail for any code, though text drops it unless the code is interruptFailed or
    // cannotResume. The detail is not escaped: interruptFailed with "a|b" is written as the
    // sentinel followed by interruptFailed|a|b.
    return wire(code) + "|" + std::string(detail);
}

std::string WatchWire::text(WatchWireText code, const std::optional<std::string>& detail) {
    // These are the two codes whose key contains %@. Another key with a placeholder must be listed
    // here as well, or its detail would not be passed on.
    if (code == WatchWireText::interruptFailed || code == WatchWireText::cannotResume)
        return trWatch(key(code), {detail.value_or("")});
    return trWatch(key(code));
}

std::string WatchWire::render(std::string_view text) {
    if (!text.starts_with(sentinel))
        return std::string(text);
    const std::string_view rest = text.substr(sentinel.size());
    // Only the first bar separates, so cannotResume|a|b has the code cannotResume and the detail
    // a|b. Without a bar, find returns npos and substr takes the whole rest as the code.
    const auto bar = rest.find('|');
    const std::string_view code = rest.substr(0, bar);
    std::optional<std::string> detail;
    if (bar != std::string_view::npos)
        detail = std::string(rest.substr(bar + 1));
    if (const auto found = watchWireTextWire.parse(code))
        return WatchWire::text(*found, detail);
    // A name that the table does not hold gives a general sentence, so the reader never sees the
    // marker or the raw name.
    return WatchWire::text(WatchWireText::unknownWireCode, detail);
}

} // namespace zentrova::watch
