/*
 * Turns a delivery record into a typed value and back, and hashes it. The state passes through
 * stateNames in both directions, which keeps the texts read and written in step. Decoding,
 * encoding and hashing cover the same three fields, so a new field belongs in each.
 */
#include "kit/Models/CodexContinuationDelivery.hpp"

#include "kit/Models/AgentStateDecoding.hpp"
#include "kit/Models/HashMix.hpp"

namespace zentrova::kit {

CodexContinuationDelivery CodexContinuationDelivery::decode(const platform::Json& json) {
    AgentStateDecoding::requireObject(json, "continuation delivery");
    const auto* raw = AgentStateDecoding::member(json, "state");
    if (raw == nullptr)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::keyNotFound, "state", "required");
    // Has to precede the parse: on a non-string, get<std::string>() would throw the JSON library's
    // own error instead of AgentStateDecodeError.
    if (!raw->is_string())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "state", "expected string");
    auto state = stateNames.parse(raw->get<std::string>());
    // An unknown name never falls back to the default, queued.
    if (!state)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, "state",
                                    "unknown state " + raw->get<std::string>());
    CodexContinuationDelivery delivery;
    delivery.state = *state;
    delivery.submissionId = AgentStateDecoding::string(json, "submissionId");
    delivery.reason = AgentStateDecoding::string(json, "reason");
    return delivery;
}

platform::Json CodexContinuationDelivery::encode() const {
    platform::Json out = platform::Json::object();
    out["state"] = std::string(stateNames.name(state));
    AgentStateDecoding::put(out, "submissionId", submissionId);
    AgentStateDecoding::put(out, "reason", reason);
    return out;
}

std::size_t CodexContinuationDelivery::hash() const {
    // Uses the fields that the defaulted == compares, so equal deliveries hash alike.
    return records::hashFields(static_cast<int>(state), submissionId, reason);
}

} // namespace zentrova::kit
