#pragma once
// The account-wide choice of the computer that hosts the always-on assistant: one small document
// under "zent.host.v1" in the relay's key-value store, sealed like every account document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct ZentHostDocument {
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::string_view kvKey = "zent.host.v1";

    std::int64_t v = schemaVersion;
    /// The machine id of the chosen computer; nothing when none is chosen.
    std::optional<std::string> hostID;

    ZentHostDocument() = default;
    explicit ZentHostDocument(std::optional<std::string> host)
        : hostID(std::move(host)) {}

    friend bool operator==(const ZentHostDocument&, const ZentHostDocument&) = default;

    /// {"v":1,"hostID":"…"}, members in that order; "hostID" is left out when there is no host. Throws
    /// JsonError (invalidValue) for a host id that is not UTF-8.
    std::string json() const;
    /// Reads "v" (required number) and "hostID" (a missing or null one is no host). Throws JsonError;
    /// the schema number is not checked here.
    static ZentHostDocument fromJSON(std::string_view text);
};

} // namespace zentrova::kit
