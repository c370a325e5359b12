/*
 * Looks up the localised title of an agent's state; the key table must follow the enum's
 * declaration order, which indexes it.
 */
#include "store/Visibility/AgentRowState.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::store {

std::string AgentRowStateText::title(AgentRowState state) {
    constexpr std::string_view keys[] = {"可用", "需要登录", "电脑离线", "需要处理", "未安装"};
    return kit::KitResources::tr(keys[static_cast<int>(state)]);
}

} // namespace zentrova::store
