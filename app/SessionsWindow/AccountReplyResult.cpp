/*
 * Turns the outcome of a reply into the text shown for it: the kind selects a Chinese catalogue
 * key, which is then looked up for display, and a received reply yields nothing at either step.
 */
#include "app/SessionsWindow/AccountReplyResult.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::optional<std::string> AccountReplyResult::noticeKey() const {
    switch (kind) {
    case Kind::received:
        return std::nullopt;
    case Kind::changed:
        return "对话有更新，看看再发";
    case Kind::blocked:
        return "暂时不能发送，请在手机上查看";
    case Kind::offline:
        return "没发出去，联网后再试";
    case Kind::uncertain:
        return "还没确认送达，原文已保留";
    case Kind::localStorage:
        return "暂时存不了这条消息，请稍后再试";
    case Kind::textOnly:
        return "这里可以发文字，命令请在原窗口使用";
    }
    // Reached only by a value outside the enumerators, which then shows no notice.
    return std::nullopt;
}

std::optional<std::string> AccountReplyResult::notice() const {
    auto key = noticeKey();
    if (!key)
        return std::nullopt;
    return AppResources::tr(*key);
}

} // namespace zentrova::app
