#include "kit/Models/AcpSessionState.hpp"

#include "kit/Models/HashMix.hpp"
#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

bool AcpSessionState::hasValidID() const {
    return !sessionId.empty() && sessionId.front() != '-' && sessionId.find('\0') == std::string::npos;
}

bool AcpSessionState::canResume() const {
    return controlVersion == 1 && resumeSupported && hasValidID();
}

void to_json(Json& j, const AcpSessionState& v) {
    j = Json{{"controlVersion", v.controlVersion},
             {"sessionId", v.sessionId},
             {"resumeSupported", v.resumeSupported}};
    putOptional(j, "canLoad", v.canLoad);
}

void from_json(const Json& j, AcpSessionState& v) {
    json::requireObject(j, "acpSession");
    v = AcpSessionState{.controlVersion = records::requiredInt(j, "controlVersion"),
                        .sessionId = json::requiredString(j, "sessionId"),
                        .resumeSupported = json::requiredBool(j, "resumeSupported"),
                        .canLoad = json::optionalBool(j, "canLoad")};
}

} // namespace zentrova::kit

std::size_t std::hash<zentrova::kit::AcpSessionState>::operator()(
    const zentrova::kit::AcpSessionState& v) const noexcept {
    return zentrova::kit::records::hashFields(v.controlVersion, v.sessionId, v.resumeSupported, v.canLoad);
}
