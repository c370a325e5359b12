#pragma once
// Turns records of a computer's own history into sealed relay-shaped messages that sort below the
// relay rows of the hole they fill: "kxh-" ids, sequence numbers under a floor the caller keeps, and
// envelopes the timeline already holds dropped against a content budget.

#include "kit/Crypto/SessionEncryptor.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/Sync/RelayHistoryRecord.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zentrova::kit {

class RelayHistoryMaterializer {
public:
    /// Tool-use id to the tool's result.
    using ToolResults = std::map<std::string, platform::Json>;
    /// Content key to how many more envelopes with that content the timeline holds.
    using ContentBudget = std::map<std::string, std::int64_t>;
    static constexpr std::size_t maxRecordIdCharacters = 256;

    struct Outcome {
        enum class Case { materialized, allCovered, unusable };
        Case which = Case::unusable;
        /// The record's rows, oldest first; only for `materialized`.
        std::vector<SessionMessage> messages;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    explicit RelayHistoryMaterializer(std::shared_ptr<const SessionEncryptor> encryptor);

    /// Never throws; lowers `floor` by the record's message count once it gets that far.
    Outcome materialize(const RelayHistoryRecord& record, std::int64_t& floor, const ToolResults& toolResults,
                        ContentBudget& contentBudget) const;
    /// Spends the budget for a record the caller does not materialize.
    static void consumeContent(const RelayHistoryRecord& record, const ToolResults& toolResults,
                               ContentBudget& contentBudget);

    static std::vector<platform::Json> envelopes(const platform::Json& line, const std::string& recordId,
                                                 const ToolResults& toolResults);
    static ToolResults toolResults(const platform::Json& line);
    /// The entries whose content the budget does not cover (a covered tool start takes its end along).
    static std::vector<platform::Json> dropCovered(const std::vector<platform::Json>& entries,
                                                   ContentBudget& contentBudget);
    /// "kxh-<length of the record id in characters>-<record id>-<index>".
    static std::string messageId(const std::string& recordId, std::size_t index);

private:
    std::shared_ptr<const SessionEncryptor> encryptor_;
};

} // namespace zentrova::kit
