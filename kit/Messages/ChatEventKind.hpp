#pragma once
// A turn boundary or a service note in a transcript.
// Its wire value is the case name; any other text builds no value.

#include "platform/WireEnum.hpp"

namespace zentrova::kit {

enum class ChatEventKind {
    turnStart,
    turnEnd,
    stopped,
    service,
};

inline constexpr auto chatEventKindNames = platform::makeWireTable<ChatEventKind>(
    std::pair{ChatEventKind::turnStart, "turnStart"}, std::pair{ChatEventKind::turnEnd, "turnEnd"},
    std::pair{ChatEventKind::stopped, "stopped"}, std::pair{ChatEventKind::service, "service"});

} // namespace zentrova::kit
