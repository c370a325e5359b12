#include "watchkit/SendRoute.hpp"

#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

std::string CannotSendReason::text() const {
    switch (kind) {
    case Kind::hostAppReadOnly:
        return trvWatch("这个会话由 %@ 管理，手机上只能查看", {detail});
    case Kind::endedCannotResume:
        return detail.empty() ? trWatch("会话已结束，没法从手机继续") : detail;
    case Kind::deleted:
        return trWatch("这个会话已从手机删除");
    case Kind::undecryptable:
        return trWatch("这个会话可能来自旧的配对，无法解密");
    case Kind::continuedInNewSession:
        return trWatch("已在新会话继续 · 请到新会话里发送");
    case Kind::monitorOnly:
        return trWatch("这台电脑设为仅监控，不能从手机发送");
    case Kind::phoneOffline:
        return trWatch("手机没有网络，暂时不能发到电脑终端，联网后再试");
    case Kind::computerOffline:
        return trWatch("电脑离线，暂时不能发到电脑，上线后再试");
    case Kind::settingOff:
        return trWatch("在电脑菜单栏 Zentrova 里打开「允许手机直接发到终端」后就能直接对话");
    case Kind::macTooOld:
        return trWatch("电脑端还没有报告直接发送能力，请更新或重启 Mac 版 Zentrova");
    case Kind::macNoResponse:
        return trWatch("电脑没有回应 · 请确认电脑上的 Zentrova 正在运行");
    case Kind::waitingApproval:
        return trWatch("终端在等待确认");
    case Kind::waitingChoice:
        return trWatch("终端在等你选择 · 在对话里的卡片上点选即可");
    case Kind::terminalDraft:
        return trWatch("终端输入框里有未发送的文字");
    case Kind::unsupportedTerminal:
        return trWatch("这个终端暂不支持从手机发送");
    case Kind::unknownScreen:
        return trWatch("电脑终端画面暂时无法识别，请稍后重试");
    case Kind::agentReadOnly:
        break;
    }
    return trWatch("这个助手暂不支持从手机直接打字到终端");
}

std::string CannotSendReason::unsupportedTerminalText() {
    return trWatch("这个终端暂不支持从手机发送");
}

std::string CannotSendReason::unsupportedTerminalText(const std::optional<std::string>& app) {
    if (!app || app->empty())
        return unsupportedTerminalText();
    return trvWatch("%@（%@）· 请在电脑上处理", {unsupportedTerminalText(), *app});
}

bool SendRoute::canSend() const {
    switch (kind) {
    case Kind::queued:
    case Kind::direct:
    case Kind::terminalInject:
    case Kind::terminalQueued:
    case Kind::reopen:
        return true;
    case Kind::cannotSend:
    case Kind::reopening:
    case Kind::connecting:
        break;
    }
    return false;
}

bool SendRoute::isTerminal() const {
    return kind == Kind::terminalInject || kind == Kind::terminalQueued || kind == Kind::reopening;
}

std::optional<std::string> SendRoute::statusText() const {
    switch (kind) {
    case Kind::queued:
        switch (queueReason) {
        case QueueReason::phoneOffline:
            return trWatch("手机没有网络 · 消息会先存着，联网后自动发出");
        case QueueReason::computerOffline:
            return trWatch("电脑离线 · 消息会先存着，电脑上线后自动送达");
        case QueueReason::macNotAnswering:
            return trWatch("电脑暂时没有回应 · 消息已存好，30 分钟内电脑恢复才会发送，过期请重发");
        case QueueReason::screenUnclear:
            return trWatch("电脑终端画面暂时无法识别 · 消息已存好，30 分钟内能识别才会发送");
        case QueueReason::macHolding:
            break;
        }
        return trWatch("排队中，电脑空下来后自动发送");
    case Kind::cannotSend:
        return reason.text();
    case Kind::direct:
    case Kind::terminalInject:
        return std::nullopt;
    case Kind::terminalQueued:
        return trWatch("电脑上运行中 · 现在发的消息会排队，回复完自动打进终端");
    case Kind::reopen:
        return trWatch("终端已关闭 · 发送时会在电脑后台重新打开并接着这个会话");
    case Kind::reopening:
        return trWatch("正在电脑上重新打开会话…");
    case Kind::connecting:
        break;
    }
    return trWatch("正在连接电脑终端…");
}

} // namespace zentrova::watch
