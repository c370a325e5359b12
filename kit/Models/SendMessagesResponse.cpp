#include "kit/Models/SendMessagesResponse.hpp"

#include "kit/Models/RecordFields.hpp"
#include "kit/Wire/PeltoAPIError.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

namespace {

std::string describe(OutgoingBatchError::Code code, const std::string& localID) {
    switch (code) {
    case OutgoingBatchError::Code::emptyLocalID:
        return "a message of the batch has an empty local id";
    case OutgoingBatchError::Code::duplicateLocalID:
        return "two messages of the batch share the local id \"" + localID + "\"";
    }
    return "outgoing batch refused";
}

} // namespace

OutgoingBatchError::OutgoingBatchError(Code c, std::string id)
    : Error(describe(c, id))
    , code(c)
    , localID(std::move(id)) {}

std::set<std::string> SendMessagesResponse::expectedLocalIDs(const std::vector<std::string>& batchLocalIDs) {
    std::set<std::string> out;
    for (const auto& localID : batchLocalIDs) {
        if (localID.empty())
            throw OutgoingBatchError(OutgoingBatchError::Code::emptyLocalID, "");
        if (!out.insert(localID).second)
            throw OutgoingBatchError(OutgoingBatchError::Code::duplicateLocalID, localID);
    }
    return out;
}

std::map<std::string, SentMessageReceipt>
SendMessagesResponse::confirmedReceipts(const std::set<std::string>& sent) const {
    const PeltoAPIError mismatch(PeltoAPIError::Code::invalidResponse);
    if (messages.size() != sent.size())
        throw mismatch;
    std::map<std::string, SentMessageReceipt> confirmed;
    std::set<std::string> ids;
    std::set<std::int64_t> seqs;
    for (const auto& receipt : messages) {
        if (!receipt.localId || receipt.localId->empty() || !sent.contains(*receipt.localId))
            throw mismatch;
        if (receipt.id.empty() || receipt.seq < 1)
            throw mismatch;
        if (confirmed.contains(*receipt.localId))
            throw mismatch;
        if (!ids.insert(receipt.id).second || !seqs.insert(receipt.seq).second)
            throw mismatch;
        confirmed.emplace(*receipt.localId, receipt);
    }
    return confirmed;
}

void to_json(Json& j, const SendMessagesResponse& v) {
    j = Json{{"messages", v.messages}};
}

void from_json(const Json& j, SendMessagesResponse& v) {
    json::requireObject(j, "send answer");
    v = SendMessagesResponse{.messages = requiredList<SentMessageReceipt>(j, "messages")};
}

} // namespace zentrova::kit
