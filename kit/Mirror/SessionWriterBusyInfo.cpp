#include "kit/Mirror/SessionWriterBusyInfo.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using platform::Json;

namespace {

/// A number (a fraction truncated toward zero) or a boolean (1 or 0) as an integer.
std::optional<std::int64_t> numberOrBoolean(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_boolean())
        return found->get<bool>() ? 1 : 0;
    if (found->is_number())
        return json::truncatedNumber(*found);
    return std::nullopt;
}

} // namespace

std::optional<SessionWriterBusyInfo> SessionWriterBusyInfo::decode(const Json* value) {
    if (value == nullptr || !value->is_object() || json::tolerantString(*value, "code") != code)
        return std::nullopt;
    SessionWriterBusyInfo info;
    info.holder = json::tolerantString(*value, "holder");
    info.holderPid = numberOrBoolean(*value, "holderPid");
    // Any non-zero number counts as true, also one too large for an integer.
    auto fork = value->find("forkSupported");
    if (fork != value->end() && fork->is_boolean())
        info.forkSupported = fork->get<bool>();
    else if (fork != value->end() && fork->is_number())
        info.forkSupported = fork->get<double>() != 0.0;
    return info;
}

} // namespace zentrova::kit
