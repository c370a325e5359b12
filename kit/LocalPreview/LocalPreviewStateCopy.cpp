/*
 * Maps a resolved phase to the icon, spinner, title and detail a screen shows. make tests the
 * phase's cases one after another and fills the four fields in declaration order: symbol, spinner,
 * title, detail. Paused and Blocked both take their detail from blockText, which words a lost
 * channel differently when a share is held. The Chinese literals are the keys handed to
 * KitResources::tr, so changing one changes the lookup as well as the text.
 */
#include "kit/LocalPreview/LocalPreviewStateCopy.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {

using Phase = LocalPreviewPhase;

// Puts the port into the %@ of a localised text; the key must contain that placeholder for the
// port to show.
std::string withPort(std::string_view key, std::string_view port) {
    return KitResources::tr(key, {TextArgument(port)});
}

constexpr std::string_view warningSymbol = "exclamationmark.triangle";

} // namespace

// The switch has no default and returns from each case, so a newly added block can be reported by
// the compiler instead of silently giving the empty text at the end.
std::string LocalPreviewStateCopy::blockText(LocalPreviewBlock block, bool shared) {
    switch (block) {
    case LocalPreviewBlock::sessionClosed:
        return KitResources::tr("会话已结束，无法再共享端口。");
    case LocalPreviewBlock::viewOnly:
        return KitResources::tr("这个会话在手机上只能查看，不能共享端口。请在电脑上继续。");
    case LocalPreviewBlock::approvalPending:
        return KitResources::tr("有待确认的操作，处理后预览会自动恢复。");
    case LocalPreviewBlock::background:
        return KitResources::tr("回到 Zentrova 后预览会自动恢复。");
    case LocalPreviewBlock::portNotAllowed:
        return KitResources::tr("只能共享 1024 以上的端口，以及 80 和 443。");
    case LocalPreviewBlock::noProcessInfo:
        return KitResources::tr("此会话未上报进程信息。请让智能体通过端口预览工具发起请求。");
    case LocalPreviewBlock::channelUnavailable:
        return shared ? KitResources::tr("和电脑的连接中断了，恢复后会自动继续。")
                      : KitResources::tr("请更新电脑上的 Zentrova，并确认电脑在线。");
    }
    return {};
}

// A phase holds exactly one case, so the order of these tests does not affect the result. The
// phases with a spinner have no symbol.
LocalPreviewStateCopy LocalPreviewStateCopy::make(const LocalPreviewPhase& phase, std::string_view port) {
    const auto symbolOf = [](std::string_view s) { return std::optional<std::string>(std::string(s)); };
    if (phase.as<Phase::Checking>())
        return {std::nullopt, true, withPort("正在检查端口 %@", port),
                KitResources::tr("正在询问电脑上的服务状态。")};
    if (phase.as<Phase::WaitingForService>())
        return {std::nullopt, true, KitResources::tr("等待智能体启动服务"),
                withPort("电脑上还没有程序在 %@ 端口提供服务。服务启动后点“重新检查”，这里就会出现共享按钮。",
                         port)};
    if (phase.as<Phase::ReadyToShare>())
        return {symbolOf("network"), false, KitResources::tr("服务已就绪"),
                withPort("电脑上的 %@ 端口正在提供服务，共享后即可在手机上打开。", port)};
    if (phase.as<Phase::Sharing>())
        return {std::nullopt, true, KitResources::tr("正在建立加密通道"),
                KitResources::tr("请稍候，马上就好。")};
    // A live preview needs no message: no icon, no spinner and two empty texts.
    if (phase.as<Phase::Live>())
        return {std::nullopt, false, {}, {}};
    if (const auto* paused = phase.as<Phase::Paused>())
        return {symbolOf("pause.circle"), false, KitResources::tr("预览已暂停"),
                blockText(paused->block, true)};
    if (const auto* ended = phase.as<Phase::Ended>()) {
        switch (ended->end) {
        case LocalShareEnd::expired:
            return {symbolOf("clock.badge.xmark"), false, KitResources::tr("预览已到期"),
                    KitResources::tr("共享最长 4 小时。需要时重新检查并共享即可。")};
        case LocalShareEnd::quotaUsed:
            return {symbolOf("gauge.with.dots.needle.100percent"), false, KitResources::tr("流量已用完"),
                    KitResources::tr("这次共享的 512 MB 流量已用完。重新检查后可以再次共享。")};
        // Leaves the switch for the "stopped" copy below, which therefore also serves as the
        // fallback.
        case LocalShareEnd::stopped:
            break;
        }
        return {symbolOf("stop.circle"), false, KitResources::tr("预览已停止"),
                KitResources::tr("这个端口已停止共享。需要时重新检查并共享即可。")};
    }
    if (const auto* blocked = phase.as<Phase::Blocked>()) {
        // Blocked means no share is held, hence false: for an unavailable channel the text asks
        // the user to update and check the computer, not to wait for it to resume.
        auto detail = blockText(blocked->block, false);
        switch (blocked->block) {
        case LocalPreviewBlock::sessionClosed:
            return {symbolOf("moon.zzz"), false, KitResources::tr("会话已结束"), detail};
        case LocalPreviewBlock::viewOnly:
            return {symbolOf("eye"), false, KitResources::tr("此会话只能查看"), detail};
        case LocalPreviewBlock::approvalPending:
        case LocalPreviewBlock::background:
            return {symbolOf(warningSymbol), false, KitResources::tr("预览已暂停"), detail};
        case LocalPreviewBlock::portNotAllowed:
            return {symbolOf(warningSymbol), false, KitResources::tr("这个端口不能分享"), detail};
        case LocalPreviewBlock::noProcessInfo:
            return {symbolOf(warningSymbol), false, KitResources::tr("无法确认端口属于本会话"), detail};
        case LocalPreviewBlock::channelUnavailable:
            break;
        }
        return {symbolOf(warningSymbol), false, KitResources::tr("电脑的预览通道暂不可用"), detail};
    }
    // Failed is the one case left here; the null check only keeps the detail empty if a new case
    // reaches this point unhandled.
    const auto* failed = phase.as<Phase::Failed>();
    return {symbolOf(warningSymbol), false, KitResources::tr("暂时无法预览"),
            failed ? failed->message : std::string()};
}

std::string_view LocalPreviewStateCopy::name(const LocalPreviewPhase& phase) {
    // Indexed by the position in LocalPreviewPhase::Case, so the order must match the variant's
    // alternatives: Paused is index 5 and gives "paused". Inserting or moving an alternative needs
    // the same change here.
    static constexpr std::string_view names[] = {"checking", "waiting", "ready",   "sharing", "live",
                                                 "paused",   "ended",   "blocked", "failed"};
    return names[phase.value.index()];
}

} // namespace zentrova::kit
