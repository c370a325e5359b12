/*
 * Converts a machine record to and from the relay's JSON. The encrypted metadata, daemon state and
 * data key pass through as plain strings; nothing here opens them.
 */
#include "kit/Models/Machine.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const Machine& v) {
    j = Json{{"id", v.id},
             {"metadataVersion", v.metadataVersion},
             {"daemonStateVersion", v.daemonStateVersion},
             {"active", v.active},
             {"activeAt", v.activeAt},
             {"createdAt", v.createdAt},
             {"updatedAt", v.updatedAt}};
    putOptional(j, "metadata", v.metadata);
    putOptional(j, "daemonState", v.daemonState);
    putOptional(j, "dataEncryptionKey", v.dataEncryptionKey);
    putOptional(j, "seq", v.seq);
}

void from_json(const Json& j, Machine& v) {
    json::requireObject(j, "machine");
    // The initialisers follow the order of the struct's fields, as C++20 demands, and run in that
    // order, so the first bad field listed is the one that throws. Both version numbers are
    // required even when the text they belong to is absent. `v` is assigned only after all of them
    // succeed.
    v = Machine{.id = json::requiredString(j, "id"),
                .metadata = json::optionalString(j, "metadata"),
                .metadataVersion = records::requiredInt(j, "metadataVersion"),
                .daemonState = json::optionalString(j, "daemonState"),
                .daemonStateVersion = records::requiredInt(j, "daemonStateVersion"),
                .dataEncryptionKey = json::optionalString(j, "dataEncryptionKey"),
                .seq = records::optionalInt(j, "seq"),
                .active = json::requiredBool(j, "active"),
                .activeAt = records::requiredInt(j, "activeAt"),
                .createdAt = records::requiredInt(j, "createdAt"),
                .updatedAt = records::requiredInt(j, "updatedAt")};
}

} // namespace zentrova::kit
