#include "kit/Auth/TerminalResponseRequest.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

platform::OrderedJson TerminalResponseRequest::toJSON() const {
    platform::OrderedJson json = platform::OrderedJson::object();
    json["publicKey"] = publicKey;
    json["response"] = response;
    return json;
}

} // namespace zentrova::kit
