/*
 * Puts one machine under the key "machine" and takes it out again, leaving the fields of the inner
 * object to Machine's own conversions.
 */
#include "kit/Models/MachineEnvelope.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const MachineEnvelope& v) {
    j = Json{{"machine", v.machine}};
}

void from_json(const Json& j, MachineEnvelope& v) {
    json::requireObject(j, "machine envelope");
    v = MachineEnvelope{.machine = requiredRecord<Machine>(j, "machine")};
}

} // namespace zentrova::kit
