#pragma once
// A standing approval: requests of one tool, within one conversation or for one agent on one
// computer, optionally narrowed to a command or path prefix and capped at a risk level, with its use
// count, expiry and revision stamps.

#include "db/Core/KXDBRecord.hpp"
#include "db/Models/ApprovalRuleMatchKind.hpp"
#include "db/Models/ApprovalRuleRiskCap.hpp"
#include "db/Models/ApprovalRuleScope.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::db {

struct ApprovalRule {
    std::string ruleID;
    ApprovalRuleScope scope{};
    std::optional<std::string> conversationID{};
    std::optional<std::string> machineID{};
    std::optional<std::string> agentID{};
    std::string tool{};
    ApprovalRuleMatchKind matchKind{};
    std::optional<std::string> matchValue{};
    ApprovalRuleRiskCap riskCap{};
    std::optional<std::string> sourceApprovalID{};
    std::optional<std::int64_t> expiresMs{};
    std::optional<std::int64_t> lastUsedMs{};
    std::int64_t usedCount = 0;
    std::int64_t createdMs = 0;
    std::int64_t updatedMs = 0;
    std::int64_t v = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs{};
    std::optional<std::string> originDeviceID{};

    /// The "approval_rule" table: its columns in order, its key and soft-delete column.
    static const KXDBTableSchema& table();
    /// Throws the row getters' KXDBError at the first bad column.
    static ApprovalRule fromRow(const SQLiteRow& row);
    KXDBStoredValues storedValues() const;

    friend bool operator==(const ApprovalRule&, const ApprovalRule&) = default;
};

} // namespace zentrova::db
