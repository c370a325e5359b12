#include "kit/Files/TerminalAttachmentRejection.hpp"

#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Localization/KitResources.hpp"

#include <array>
#include <utility>

namespace zentrova::kit {

namespace {

using Code = TerminalAttachmentRejection::Code;

constexpr std::array<std::pair<Code, std::string_view>, 4> rawValues{{
    {Code::tooBig, "attachment-too-big"},
    {Code::unsupportedType, "attachment-type"},
    {Code::tooMany, "attachment-too-many"},
    {Code::empty, "attachment-empty"},
}};

} // namespace

std::string_view TerminalAttachmentRejection::rawValue() const {
    for (const auto& [c, raw] : rawValues)
        if (c == code)
            return raw;
    return {};
}

std::optional<TerminalAttachmentRejection> TerminalAttachmentRejection::fromRawValue(std::string_view raw) {
    for (const auto& [c, value] : rawValues)
        if (value == raw)
            return TerminalAttachmentRejection{c};
    return std::nullopt;
}

std::string TerminalAttachmentRejection::message() const {
    switch (code) {
    case Code::tooBig:
        return KitResources::trv({"文件不能超过 %lld MB", {TerminalAttachmentRules::maxBytes / 1048576}});
    case Code::unsupportedType:
        return KitResources::tr("暂不支持此文件类型");
    case Code::tooMany:
        return KitResources::trv({"一条消息最多带 %lld 个文件", {TerminalAttachmentRules::maxCount}});
    case Code::empty:
        return KitResources::tr("文件是空的");
    }
    return {};
}

} // namespace zentrova::kit
