/*
 * Converts a bare outcome to and from a JSON object, one key per field.
 */
#include "kit/Models/SuccessResponse.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const SuccessResponse& v) {
    j = Json::object();
    putOptional(j, "success", v.success);
    putOptional(j, "error", v.error);
    putOptional(j, "machineId", v.machineId);
}

void from_json(const Json& j, SuccessResponse& v) {
    json::requireObject(j, "answer");
    // The new value is built in full before the assignment, so a reader that throws leaves `v` as
    // it was.
    v = SuccessResponse{.success = json::optionalBool(j, "success"),
                        .error = json::optionalString(j, "error"),
                        .machineId = json::optionalString(j, "machineId")};
}

} // namespace zentrova::kit
