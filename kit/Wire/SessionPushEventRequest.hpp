#pragma once
// A push notification that the relay sends to the account's phones on behalf of one session; "data"
// is left out of the JSON when absent.

#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct SessionPushEventRequest {
    std::string kind;
    std::string title;
    std::string body;
    std::optional<std::map<std::string, std::string>> data;

    friend bool operator==(const SessionPushEventRequest&, const SessionPushEventRequest&) = default;
};

} // namespace zentrova::kit
