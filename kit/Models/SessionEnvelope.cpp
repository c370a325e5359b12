#include "kit/Models/SessionEnvelope.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const SessionEnvelope& v) {
    j = Json{{"session", v.session}};
}

void from_json(const Json& j, SessionEnvelope& v) {
    json::requireObject(j, "session envelope");
    v = SessionEnvelope{.session = requiredRecord<Session>(j, "session")};
}

} // namespace zentrova::kit
