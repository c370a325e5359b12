#include "kit/Capabilities/CapabilityChip.hpp"

#include "kit/Capabilities/CapabilityJSON.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Models/HashMix.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

std::string CapabilityChip::label() const {
    if (confirmed)
        return title;
    return KitResources::tr("%@ · 未确认", {TextArgument(title)});
}

std::size_t CapabilityChip::hash() const {
    return records::hashFields(title, confirmed);
}

namespace {

const platform::Json& capabilityObjectMember(const platform::Json& object, std::string_view key) {
    static const platform::Json empty = platform::Json::object();
    const platform::Json* value = CapabilityJSON::member(object, key);
    return value != nullptr && value->is_object() ? *value : empty;
}

bool capabilityFlag(const platform::Json& object, std::string_view key) {
    return CapabilityJSON::boolean(CapabilityJSON::member(object, key)) == true;
}

} // namespace

std::vector<CapabilityChip> CapabilityChip::chips(const platform::Json& capabilities) {
    const auto& agent = capabilityObjectMember(capabilities, "agentCapabilities");
    const auto& prompt = capabilityObjectMember(agent, "promptCapabilities");
    const auto& mcp = capabilityObjectMember(agent, "mcpCapabilities");
    const auto& session = capabilityObjectMember(agent, "sessionCapabilities");
    const bool resumes =
        capabilityFlag(agent, "loadSession") || session.contains("resume") || session.contains("load");
    std::vector<CapabilityChip> out{{KitResources::tr("新建会话"), true},
                                    {KitResources::tr("恢复会话"), resumes},
                                    {KitResources::tr("切换模型"), false},
                                    {KitResources::tr("图片"), capabilityFlag(prompt, "image")}};
    if (capabilityFlag(mcp, "http") || capabilityFlag(mcp, "sse"))
        out.push_back({"MCP", true});
    return out;
}

} // namespace zentrova::kit
