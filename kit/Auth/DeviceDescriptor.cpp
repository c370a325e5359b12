/*
 * Builds a device description and maps it to and from its JSON object. The constructor shortens
 * the name, while decoding keeps the name it reads, so a decoded device may hold more than 40
 * characters.
 */
#include "kit/Auth/DeviceDescriptor.hpp"

#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

DeviceDescriptor::DeviceDescriptor(std::string i, Kind k, std::string n, std::optional<std::string> v)
    : id(std::move(i))
    , kind(k)
    , name(platform::text::prefixCharacters(n, maximumNameLength))
    , appVersion(std::move(v)) {}

platform::OrderedJson DeviceDescriptor::encode() const {
    platform::OrderedJson json = platform::OrderedJson::object();
    json["id"] = id;
    json["kind"] = std::string(deviceKindNames.name(kind));
    json["name"] = name;
    if (appVersion)
        json["appVersion"] = *appVersion;
    return json;
}

DeviceDescriptor DeviceDescriptor::decode(const platform::Json& json) {
    using namespace platform::json;
    requireObject(json, "device");
    auto kindText = requiredString(json, "kind");
    auto kind = deviceKindNames.parse(kindText);
    // A text outside the wire table is refused, and the error carries that text.
    if (!kind)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "kind", kindText);
    // Constructed with an empty name and filled in afterwards, because passing the name to the
    // constructor would cut it.
    DeviceDescriptor device("", *kind, "", optionalString(json, "appVersion"));
    device.id = requiredString(json, "id");
    device.name = requiredString(json, "name");
    return device;
}

} // namespace zentrova::kit
