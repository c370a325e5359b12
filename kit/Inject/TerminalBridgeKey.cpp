#include "kit/Inject/TerminalBridgeKey.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const TerminalBridgeKey& v) {
    j = platform::Json{{"v", v.v}, {"key", Base64Coding::encode(v.key)}};
}

void from_json(const platform::Json& j, TerminalBridgeKey& v) {
    json::requireObject(j, "terminal bridge key");
    TerminalBridgeKey out;
    out.v = static_cast<int>(json::requiredInt(j, "v"));
    try {
        out.key = Base64Coding::decode(json::requiredString(j, "key"));
    } catch (const Base64CodingError&) {
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "key", "not Base64");
    }
    v = std::move(out);
}

} // namespace zentrova::kit
