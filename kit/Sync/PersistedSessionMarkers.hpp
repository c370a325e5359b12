#pragma once
// The plain file "SessionMarkers.json": the sessions the engine marks as authored from the phone and
// as gone on the server, and what reading it gave.

#include "platform/JsonFwd.hpp"

#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct PersistedSessionMarkers {
    std::vector<std::string> phoneAuthored{};
    std::vector<std::string> goneOnServer{};

    /// Both members required; throws JsonError otherwise.
    static PersistedSessionMarkers decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const PersistedSessionMarkers&, const PersistedSessionMarkers&) = default;
};

struct SessionMarkersLoad {
    enum class Kind { loaded, missing, corrupt };
    Kind kind = Kind::missing;
    /// The markers read, for `loaded`.
    PersistedSessionMarkers markers{};

    static SessionMarkersLoad loaded(PersistedSessionMarkers read) { return {Kind::loaded, std::move(read)}; }
    static SessionMarkersLoad missing() { return {Kind::missing, {}}; }
    static SessionMarkersLoad corrupt() { return {Kind::corrupt, {}}; }

    friend bool operator==(const SessionMarkersLoad&, const SessionMarkersLoad&) = default;
};

} // namespace zentrova::kit
