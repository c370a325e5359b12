#pragma once
// The device that a login signs in, as the account service and the relay see it: its id, its kind,
// a display name of at most 40 characters and the application's version when known.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct DeviceDescriptor {
    enum class Kind { phone, macApp, cli };
    static constexpr std::size_t maximumNameLength = 40;

    /// Keeps only the first 40 user-perceived characters of `name`.
    DeviceDescriptor(std::string id, Kind kind, std::string name, std::optional<std::string> appVersion);

    std::string id;
    Kind kind;
    std::string name;
    std::optional<std::string> appVersion;

    /// {"id", "kind", "name", "appVersion"}, the last left out when absent.
    platform::OrderedJson encode() const;
    /// Reads the same object, the name as it stands (no cut); throws JsonError when id, kind (one of
    /// the three texts) or name is missing or of another kind.
    static DeviceDescriptor decode(const platform::Json& json);

    friend bool operator==(const DeviceDescriptor&, const DeviceDescriptor&) = default;
};

inline constexpr auto deviceKindNames = platform::makeWireTable<DeviceDescriptor::Kind>(
    std::pair{DeviceDescriptor::Kind::phone, "phone"}, std::pair{DeviceDescriptor::Kind::macApp, "mac_app"},
    std::pair{DeviceDescriptor::Kind::cli, "cli"});

} // namespace zentrova::kit
