/*
 * Identifies a session by four scope strings and an id, maps both types to and from JSON, and
 * builds the string that serves as the session's key in the draft document. Decoding a session key
 * decodes the nested scope in turn, and every member is required.
 */
#include "kit/Comments/DiffCommentSessionKey.hpp"

#include "kit/Models/HashMix.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

DiffCommentScope DiffCommentScope::decode(const platform::Json& j) {
    json::requireObject(j, "scope");
    return DiffCommentScope{.accountID = json::requiredString(j, "accountID"),
                            .serverURL = json::requiredString(j, "serverURL"),
                            .machineID = json::requiredString(j, "machineID"),
                            .workspace = json::requiredString(j, "workspace")};
}

platform::Json DiffCommentScope::encode() const {
    return platform::Json{{"accountID", accountID},
                          {"serverURL", serverURL},
                          {"machineID", machineID},
                          {"workspace", workspace}};
}

std::size_t DiffCommentScope::hash() const {
    return records::hashFields(accountID, serverURL, machineID, workspace);
}

std::string DiffCommentSessionKey::storageKey() const {
    // The separator keeps field boundaries apart: "ab" and "c" give another key than "a" and "bc",
    // as long as no field contains it. Stored lists are found by this exact string, so changing
    // the separator or the field order would leave them unmatched.
    constexpr char unitSeparator = '\x1f';
    return scope.accountID + unitSeparator + scope.serverURL + unitSeparator + scope.machineID +
           unitSeparator + scope.workspace + unitSeparator + sessionID;
}

DiffCommentSessionKey DiffCommentSessionKey::decode(const platform::Json& j) {
    json::requireObject(j, "session key");
    return DiffCommentSessionKey{.scope = DiffCommentScope::decode(json::requiredMember(j, "scope")),
                                 .sessionID = json::requiredString(j, "sessionID")};
}

platform::Json DiffCommentSessionKey::encode() const {
    return platform::Json{{"scope", scope.encode()}, {"sessionID", sessionID}};
}

std::size_t DiffCommentSessionKey::hash() const {
    // Covers the same five strings that operator== compares.
    return records::hashFields(scope.accountID, scope.serverURL, scope.machineID, scope.workspace, sessionID);
}

} // namespace zentrova::kit
