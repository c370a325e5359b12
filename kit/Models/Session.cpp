#include "kit/Models/Session.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const Session& v) {
    j = Json{{"id", v.id},
             {"seq", v.seq},
             {"createdAt", v.createdAt},
             {"updatedAt", v.updatedAt},
             {"active", v.active},
             {"activeAt", v.activeAt},
             {"metadataVersion", v.metadataVersion},
             {"agentStateVersion", v.agentStateVersion}};
    putOptional(j, "metadata", v.metadata);
    putOptional(j, "agentState", v.agentState);
    putOptional(j, "dataEncryptionKey", v.dataEncryptionKey);
    putOptional(j, "projectId", v.projectId);
}

void from_json(const Json& j, Session& v) {
    json::requireObject(j, "session");
    v = Session{.id = json::requiredString(j, "id"),
                .seq = records::requiredInt(j, "seq"),
                .createdAt = records::requiredInt(j, "createdAt"),
                .updatedAt = records::requiredInt(j, "updatedAt"),
                .active = json::requiredBool(j, "active"),
                .activeAt = records::requiredInt(j, "activeAt"),
                .metadata = json::optionalString(j, "metadata"),
                .metadataVersion = records::requiredInt(j, "metadataVersion"),
                .agentState = json::optionalString(j, "agentState"),
                .agentStateVersion = records::requiredInt(j, "agentStateVersion"),
                .dataEncryptionKey = json::optionalString(j, "dataEncryptionKey"),
                .projectId = json::optionalString(j, "projectId")};
}

} // namespace zentrova::kit
