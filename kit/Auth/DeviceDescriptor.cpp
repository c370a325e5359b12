#include "kit/Auth/DeviceDescriptor.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

DeviceDescriptor::DeviceDescriptor(std::string i, Kind k, std::string n, std::optional<std::string> v)
    : id(std::move(i))
    , kind(k)
    , name(platform::text::prefixCharacters(n, maximumNameLength))
    , appVersion(std::move(v)) {}

platform::OrderedJson DeviceDescriptor::toJSON() const {
    platform::OrderedJson json = platform::OrderedJson::object();
    json["id"] = id;
    json["kind"] = std::string(deviceKindNames.name(kind));
    json["name"] = name;
    if (appVersion)
        json["appVersion"] = *appVersion;
    return json;
}

} // namespace zentrova::kit
