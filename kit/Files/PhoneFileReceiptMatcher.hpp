#pragma once
// Matching the computer's receipts to the attachments the phone still waits for: failures by name
// first (the computer reports the name it saved under), then arrivals in order.

#include "kit/Files/PhoneFileOutcome.hpp"
#include "kit/Files/PhoneFileReceipt.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct PhoneFileReceiptMatcher {
    /// The name the computer uses for a picked file: NFC, the last component, letters of any script,
    /// decimal digits and "-" kept (others "_"), trimmed of "_" and "-", at most 80 characters, and
    /// a short lower-case ASCII extension.
    static std::string cliSafeName(std::string_view name);

    /// Outcomes by waiting id; entries no receipt covers are left out.
    template <typename Id>
    static std::unordered_map<Id, PhoneFileOutcome>
    outcomes(const std::vector<PhoneFileReceipt>& receipts,
             const std::vector<std::pair<Id, std::string>>& waiting);
};

template <typename Id>
std::unordered_map<Id, PhoneFileOutcome>
PhoneFileReceiptMatcher::outcomes(const std::vector<PhoneFileReceipt>& receipts,
                                  const std::vector<std::pair<Id, std::string>>& waiting) {
    std::unordered_map<Id, PhoneFileOutcome> result;
    auto left = waiting;
    for (const auto& receipt : receipts) {
        if (receipt.kind != PhoneFileReceipt::Kind::failed)
            continue;
        auto match = left.end();
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (cliSafeName(it->second) == receipt.name || it->second == receipt.name) {
                match = it;
                break;
            }
        }
        if (match == left.end() && left.size() == 1)
            match = left.begin();
        if (match == left.end())
            continue;
        result.insert_or_assign(match->first, PhoneFileOutcome::rejected(receipt.reason.text()));
        left.erase(match);
    }
    for (const auto& receipt : receipts) {
        if (receipt.kind != PhoneFileReceipt::Kind::received || receipt.count <= 0)
            continue;
        for (std::int64_t i = 0; i < receipt.count && !left.empty(); ++i) {
            result.insert_or_assign(left.front().first, PhoneFileOutcome::received(receipt.folder));
            left.erase(left.begin());
        }
    }
    return result;
}

} // namespace zentrova::kit
