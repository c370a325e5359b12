#pragma once
// A usage entry the surfaces show: one agent on one computer, with figures or only a status line.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

struct VisibilityUsageRow {
    enum class Tier { data, statusOnly };
    static constexpr std::string_view text(Tier t) { return t == Tier::data ? "data" : "status_only"; }
    static constexpr std::optional<Tier> parseTier(std::string_view text) {
        if (text == "data")
            return Tier::data;
        if (text == "status_only")
            return Tier::statusOnly;
        return std::nullopt;
    }

    std::string machineID;
    std::string agentID;
    std::optional<std::string> status{};
    Tier tier{};
    bool hasQuota = false;

    std::string id() const { return machineID + '\x1f' + agentID; }

    friend bool operator==(const VisibilityUsageRow&, const VisibilityUsageRow&) = default;
};

} // namespace zentrova::store
