#pragma once
// What a notification rule lets through (notify_rule.mode); "approvalOnly" is stored in camel case, as
// the phone writes it.

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class NotifyRuleMode { all, approvalOnly, none };

template <>
struct KXDBStringEnumTraits<NotifyRuleMode> {
    static constexpr std::string_view typeName = "NotifyRuleMode";
    static constexpr auto table = platform::makeWireTable<NotifyRuleMode>(
        std::pair{NotifyRuleMode::all, "all"}, std::pair{NotifyRuleMode::approvalOnly, "approvalOnly"},
        std::pair{NotifyRuleMode::none, "none"});
};

} // namespace zentrova::db
