/*
 * Turns a status report from JSON into structs and back. ZentStatus::decode reads the top-level
 * keys and hands each nested block to that block's own decode; encode mirrors this with each
 * block's encode. The enable and disable answers reuse ZentStatus::decode on the same object,
 * because their extra keys sit beside the status keys.
 */
#include "zent/ZentStatus.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::zent {

using platform::Json;
namespace w = domain::zentwire;

ZentStatus::Hermes ZentStatus::Hermes::decode(const Json& j) {
    w::requireObject(j, "hermes");
    Hermes v;
    // A word outside the table, say "too-new", becomes unavailable, and encode then writes
    // "unavailable"; the original word is not kept.
    v.status = w::lenientEnum(j, "status", availabilityNames, Availability::unavailable);
    v.version = w::optionalString(j, "version");
    v.requiredVersion = w::requiredString(j, "requiredVersion");
    v.message = w::optionalString(j, "message");
    return v;
}

Json ZentStatus::Hermes::encode() const {
    Json j{{"status", availabilityNames.name(status)}, {"requiredVersion", requiredVersion}};
    w::putOptional(j, "version", version);
    w::putOptional(j, "message", message);
    return j;
}

ZentStatus::Serve ZentStatus::Serve::decode(const Json& j) {
    w::requireObject(j, "serve");
    return {w::requiredBool(j, "serviceInstalled"), w::requiredEnum(j, "health", healthNames),
            w::optionalString(j, "version")};
}

Json ZentStatus::Serve::encode() const {
    Json j{{"serviceInstalled", serviceInstalled}, {"health", healthNames.name(health)}};
    w::putOptional(j, "version", version);
    return j;
}

ZentStatus::Gateway ZentStatus::Gateway::decode(const Json& j) {
    w::requireObject(j, "gateway");
    return {w::requiredBool(j, "serviceInstalled"), w::requiredBool(j, "managedByZent")};
}

Json ZentStatus::Gateway::encode() const {
    return Json{{"serviceInstalled", serviceInstalled}, {"managedByZent", managedByZent}};
}

ZentStatus::Display ZentStatus::Display::decode(const Json& j) {
    w::requireObject(j, "display");
    return {w::requiredBool(j, "supported")};
}

Json ZentStatus::Display::encode() const {
    return Json{{"supported", supported}};
}

ZentStatus::Capabilities ZentStatus::Capabilities::decode(const Json& j) {
    w::requireObject(j, "capabilities");
    // Without a readable "assistants" the block fails here, and ZentStatus::decode then keeps no
    // capabilities, which makes needsDaemonUpdate() true.
    return {w::requiredBool(j, "assistants")};
}

Json ZentStatus::Capabilities::encode() const {
    return Json{{"assistants", assistants}};
}

ZentStatus::StoreError ZentStatus::StoreError::decode(const Json& j) {
    w::requireObject(j, "storeError");
    StoreError v;
    // An unknown code such as "disk-full" still reports an error, as other; a block with no code
    // fails and the whole storeError reads as none.
    v.code = w::lenientEnum(j, "code", codeNames, Code::other);
    v.message = w::optionalString(j, "message");
    return v;
}

Json ZentStatus::StoreError::encode() const {
    Json j{{"code", codeNames.name(code)}};
    w::putOptional(j, "message", message);
    return j;
}

ZentStatus ZentStatus::decode(const Json& j) {
    w::requireObject(j, "status");
    ZentStatus v;
    v.state = w::requiredEnum(j, "state", domain::zentStateNames);
    v.enabled = w::requiredBool(j, "enabled");
    // Strict: "other" must be sent as that very word, and a name such as "windows" fails the whole
    // report instead of mapping to it.
    v.platform = w::requiredEnum(j, "platform", platformNames);
    v.hermes = w::required(j, "hermes", &Hermes::decode);
    v.serve = w::required(j, "serve", &Serve::decode);
    v.gateway = w::required(j, "gateway", &Gateway::decode);
    v.avatar = w::requiredEnum(j, "avatar", domain::zentAvatarWireStateNames);
    v.autonomy = w::required(j, "autonomy", &domain::ZentAutonomySummary::decode);
    v.display = w::required(j, "display", &Display::decode);
    // A report without the list gives an empty one, so readers need not tell missing from none.
    v.assistants = w::optionalList(j, "assistants", &domain::ZentAssistantSummary::decode)
                       .value_or(std::vector<domain::ZentAssistantSummary>{});
    // Falls back to 5 when the report gives no limit.
    v.maxAssistants = w::integerOr(j, "maxAssistants", defaultMaxAssistants);
    // A fault inside these two blocks costs only the block, not the report; a fault in hermes or
    // serve above ends the decode.
    v.capabilities = w::lenient(j, "capabilities", &Capabilities::decode);
    v.storeError = w::lenient(j, "storeError", &StoreError::decode);
    return v;
}

Json ZentStatus::encode() const {
    Json list = Json::array();
    for (const auto& assistant : assistants)
        list.push_back(assistant.encode());
    Json j{{"state", domain::zentStateNames.name(state)},
           {"enabled", enabled},
           {"platform", platformNames.name(platform)},
           {"hermes", hermes.encode()},
           {"serve", serve.encode()},
           {"gateway", gateway.encode()},
           {"avatar", domain::zentAvatarWireStateNames.name(avatar)},
           {"autonomy", autonomy.encode()},
           {"display", display.encode()},
           {"assistants", std::move(list)},
           {"maxAssistants", maxAssistants}};
    // Left out when none, so that decoding the result gives none again and not a block of
    // defaults.
    if (capabilities)
        j["capabilities"] = capabilities->encode();
    if (storeError)
        j["storeError"] = storeError->encode();
    return j;
}

ZentEnableResult ZentEnableResult::decode(const Json& j) {
    // This also checks that j is an object, so the check is not repeated here; a bad status is
    // reported before a missing "changed".
    ZentStatus status = ZentStatus::decode(j);
    return {std::move(status), w::requiredBool(j, "changed")};
}

ZentDisableResult ZentDisableResult::decode(const Json& j) {
    ZentStatus status = ZentStatus::decode(j);
    bool changed = w::requiredBool(j, "changed");
    return {std::move(status), changed, w::requiredBool(j, "gatewayRemoved")};
}

} // namespace zentrova::zent
