#pragma once
// The relay's answer to a sent batch of messages: one receipt per stored message. The senders check
// the receipts against the local ids they sent before they count the batch as delivered.

#include "kit/Models/SentMessageReceipt.hpp"
#include "platform/Error.hpp"
#include "platform/JsonFwd.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

/// A batch that could never be confirmed message by message, refused before it is sent.
class OutgoingBatchError : public Error {
public:
    enum class Code { emptyLocalID, duplicateLocalID };
    OutgoingBatchError(Code code, std::string localID);
    Code code;
    /// The local id that two messages share (empty for `emptyLocalID`).
    std::string localID;
};

struct SendMessagesResponse {
    std::vector<SentMessageReceipt> messages;

    /// The set of local ids that the receipts of a batch must confirm, from the local ids of the
    /// batch's messages in order. Call it before sending: throws OutgoingBatchError when a local id
    /// is empty or two messages share one, since the relay would store every message and no receipt
    /// check could then pass.
    static std::set<std::string> expectedLocalIDs(const std::vector<std::string>& batchLocalIDs);

    /// The receipt of every local id in `sent`, keyed by local id. Throws PeltoAPIError(invalidResponse)
    /// unless the receipts confirm exactly that set: one receipt per id, each with a non-empty relay
    /// id and a sequence number of 1 or more, no relay id or sequence number twice.
    std::map<std::string, SentMessageReceipt> confirmedReceipts(const std::set<std::string>& sent) const;

    friend bool operator==(const SendMessagesResponse&, const SendMessagesResponse&) = default;
};

void to_json(platform::Json& j, const SendMessagesResponse& v);
/// Strict: "messages" must be an array of receipts; one bad receipt throws JsonError.
void from_json(const platform::Json& j, SendMessagesResponse& v);

} // namespace zentrova::kit
