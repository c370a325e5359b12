/*
 * Writes one mutation in a fixed member order; an empty but present value is still written.
 */
#include "kit/Wire/KeyValueMutation.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

void to_json(platform::OrderedJson& j, const KeyValueMutation& v) {
    j = platform::OrderedJson::object();
    j["key"] = v.key;
    if (v.value)
        j["value"] = *v.value;
    j["version"] = v.version;
}

} // namespace zentrova::kit
