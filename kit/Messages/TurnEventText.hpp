#pragma once
// The five fixed texts that mark turn boundaries in a transcript. They are written in Simplified Chinese
// whatever the interface language, so they act as tokens: shown in the current language, and recognised
// in either language, so that a text written or translated under another setting still counts.

#include "domain/Localization/ZVLanguage.hpp"

#include <array>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TurnEventText {
    static constexpr std::string_view completed = "处理完成";
    static constexpr std::string_view failed = "处理失败";
    static constexpr std::string_view cancelled = "已取消";
    static constexpr std::string_view stopped = "已停止";
    static constexpr std::string_view started = "开始处理";
    static constexpr std::array<std::string_view, 5> tokens = {completed, failed, cancelled, stopped,
                                                               started};

    /// A token in the interface language; any other text unchanged.
    static std::string display(std::string_view text);
    static std::string display(std::string_view text, domain::ZVLanguage language);
    /// The text is `token` or one of its wordings in a supported language (exact comparison).
    static bool matches(std::string_view text, std::string_view token);
    static bool isEvent(std::string_view text);
    static bool isFailed(std::string_view text);
    static bool isInterrupted(std::string_view text);
};

} // namespace zentrova::kit
