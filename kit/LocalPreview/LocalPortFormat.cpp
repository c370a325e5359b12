/*
 * Builds the port texts from one decimal form, so the number reads the same in each: 3000 gives
 * "3000" and "localhost:3000".
 */
#include "kit/LocalPreview/LocalPortFormat.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::string LocalPortFormat::port(std::int64_t port) {
    return std::to_string(port);
}

std::string LocalPortFormat::host(std::int64_t port) {
    return "localhost:" + LocalPortFormat::port(port);
}

std::string LocalPortFormat::askAgentToStart(std::int64_t port) {
    // The port goes in as text, replacing %@ without number formatting.
    return KitResources::tr("请在电脑上启动 %@ 端口的服务（如开发服务器），启动后用 share_local_port "
                            "工具把这个端口分享给我预览。",
                            {TextArgument(LocalPortFormat::port(port))});
}

} // namespace zentrova::kit
