/*
 * Maps a rejection kind to the localized sentence for the user, filling in the command's name or
 * the agent's name where the sentence has a place for it.
 */
#include "kit/Commands/CommandRejectReason.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::optional<std::string> CommandRejectReason::userText(std::string_view agentName) const {
    switch (kind) {
    case Kind::unknownCommand:
        // Arguments fill the placeholders in order: the rejected command's name, then the agent's.
        return KitResources::tr("“/%@” 不是 %@ 的指令。要当作普通消息发送，请在前面加几个字。",
                                {TextArgument(detail), TextArgument(agentName)});
    case Kind::busy:
        return KitResources::tr("正在工作，这一轮结束后再试。");
    case Kind::notSupported:
        return KitResources::tr("%@ 在手机上暂不支持指令。", {TextArgument(agentName)});
    case Kind::badArgs:
        return KitResources::tr("这个指令不用带参数。");
    case Kind::attachments:
        return KitResources::tr("带附件时不能执行指令，草稿已保留。");
    // Listed one by one without a default, so a compiler can warn when a new kind is not handled
    // here.
    case Kind::macRefused:
    case Kind::offline:
    case Kind::readOnly:
    case Kind::unavailable:
    case Kind::expired:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zentrova::kit
