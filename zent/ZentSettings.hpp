#pragma once
// Two settings of an assistant: whether its notifications are on, and how its actions are approved.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::zent {

/// The answer of "zent-notify-get" and "zent-notify-set"; read only. The assistant is under "profile".
struct ZentNotifyState {
    std::string assistant;
    bool enabled = false;
    std::optional<bool> changed;
    std::optional<std::string> appliesTo;

    static ZentNotifyState decode(const platform::Json& j);
    friend bool operator==(const ZentNotifyState&, const ZentNotifyState&) = default;
};

enum class ZentApprovalsMode { smart, manual, off };

inline constexpr auto zentApprovalsModeNames = platform::makeWireTable<ZentApprovalsMode>(
    std::pair{ZentApprovalsMode::smart, "smart"}, std::pair{ZentApprovalsMode::manual, "manual"},
    std::pair{ZentApprovalsMode::off, "off"});

/// The answer of the approvals calls: the mode in force and the modes accepted, as sent.
struct ZentApprovalsInfo {
    ZentApprovalsMode mode = ZentApprovalsMode::smart;
    std::vector<ZentApprovalsMode> allowed;

    static ZentApprovalsInfo decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentApprovalsInfo&, const ZentApprovalsInfo&) = default;
};

} // namespace zentrova::zent
