/*
 * Chooses the user's text for a blocked start; versionMismatch leaves the switch by its break, and
 * the version then fills the %@ placeholder.
 */
#include "app/Daemon/DaemonStartBlock.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::string DaemonStartBlock::message() const {
    switch (kind) {
    case Kind::notPaired:
        return AppResources::tr("尚未配对，后台服务不会启动。请点「重新配对」。");
    case Kind::noRuntime:
        return AppResources::tr("找不到后台服务的可执行文件。请先安装后台服务组件，再点「重启后台服务」。");
    case Kind::versionMismatch:
        break;
    }
    return AppResources::tr("后台服务版本 %@ 与应用需要的版本不一致。请点「重启后台服务」更新。", {version});
}

} // namespace zentrova::app
