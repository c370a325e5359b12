/*
 * Turns the relay's JSON answer into session states, keeping the listed sessions that the grant
 * has a key for. The shape of the whole list is checked before the first state is built, so a
 * malformed body throws and yields no partial result. Each state text then passes through Base64,
 * decryption and the agent-state parser, and a decryption failure costs only that session its
 * requests.
 */
#include "watchdirect/WatchDirectActiveSessions.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "watchdirect/WatchDirectCrypto.hpp"
#include "watchdirect/WatchDirectError.hpp"

#include <set>

namespace zentrova::watchdirect {

namespace {

using platform::Json;

/// The pending value of one listed session, by the rules of the active-sessions read.
std::optional<std::vector<WatchDirectRequest>> pendingOf(const Json& session, const std::string& id,
                                                         const platform::Bytes& key) {
    auto state = session.find("agentState");
    const bool empty = state == session.end() || state->is_null();
    if (!empty && state->is_string()) {
        const auto& text = state->get_ref<const std::string&>();
        if (kit::Base64Coding::isStrict(text)) {
            try {
                const auto plain = WatchDirectCrypto::decrypt(kit::Base64Coding::decode(text), key);
                // The parser may also answer nothing, when the decrypted text is not a JSON
                // object.
                return WatchDirectAgentState::pendingRequests(platform::textOf(plain), id);
            } catch (const WatchDirectCryptoError&) {
                // A state that does not open under the granted key is unknown, not a failed read.
            }
        }
    }
    if (empty)
        return std::vector<WatchDirectRequest>{};
    return std::nullopt;
}

} // namespace

std::vector<WatchDirectSessionState> WatchDirectActiveSessions::read(std::string_view body,
                                                                     const WatchDirectGrant& grant) {
    auto root = platform::json::tryParse(body);
    if (!root || !root->is_object())
        throw WatchDirectError(WatchDirectError::Code::malformed);
    auto list = root->find("sessions");
    if (list == root->end() || !list->is_array())
        throw WatchDirectError(WatchDirectError::Code::malformed);
    for (const Json& session : *list)
        if (!session.is_object())
            throw WatchDirectError(WatchDirectError::Code::malformed);

    std::vector<WatchDirectSessionState> states;
    std::set<std::string> listed;
    for (const Json& session : *list) {
        // An entry without a text id is skipped; it does not make the body malformed.
        auto idValue = session.find("id");
        if (idValue == session.end() || !idValue->is_string())
            continue;
        const std::string id = idValue->get<std::string>();
        auto key = grant.key(id);
        if (!key)
            continue; // the watch holds no key for it
        auto activeValue = session.find("active");
        // Only an explicit false makes a session inactive; a missing flag or a number such as 0
        // reads as active.
        const bool active =
            activeValue == session.end() || !activeValue->is_boolean() || activeValue->get<bool>();
        states.push_back({id, active, pendingOf(session, id, *key)});
        listed.insert(id);
    }
    // insert tells whether the id is new, so a session already answered gets no second entry.
    // Grants a, b, c with the answer b, a give b, a, then c as inactive with unknown requests.
    for (const auto& entry : grant.sessions) {
        if (listed.insert(entry.id).second)
            states.push_back({entry.id, false, std::nullopt});
    }
    return states;
}

} // namespace zentrova::watchdirect
