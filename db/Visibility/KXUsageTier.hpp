#pragma once
// How much of a pair's usage can be shown: figures ("data") or only its collection status.

#include "db/Core/KXDBStringEnum.hpp"

#include <optional>
#include <string>

namespace zentrova::db {

struct KXUsageTier {
    enum class Tier { data, statusOnly };

    std::string machineID;
    std::string agentID;
    /// The collection status text; nothing without a status row.
    std::optional<std::string> status{};
    Tier tier{};
    bool hasQuota = false;

    friend bool operator==(const KXUsageTier&, const KXUsageTier&) = default;
};

template <>
struct KXDBStringEnumTraits<KXUsageTier::Tier> {
    static constexpr std::string_view typeName = "KXUsageTier.Tier";
    static constexpr auto table = platform::makeWireTable<KXUsageTier::Tier>(
        std::pair{KXUsageTier::Tier::data, "data"}, std::pair{KXUsageTier::Tier::statusOnly, "status_only"});
};

} // namespace zentrova::db
