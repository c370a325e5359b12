#include "kit/Models/PushTokenPage.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

void to_json(Json& j, const PushTokenPage& v) {
    j = Json{{"tokens", v.tokens}};
}

void from_json(const Json& j, PushTokenPage& v) {
    json::requireObject(j, "push tokens");
    v = PushTokenPage{.tokens = requiredList<PushToken>(j, "tokens")};
}

} // namespace zentrova::kit
