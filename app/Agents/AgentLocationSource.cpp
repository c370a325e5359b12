/*
 * Turns a location source into two strings: a fixed identifier that no translation touches, and a
 * text for the user that goes through the string table. Both switches name each enumerator and
 * have no default, so a compiler with switch warnings on can point out a new enumerator left
 * unhandled.
 */
#include "app/Agents/AgentLocationSource.hpp"

#include "app/Localization/AppResources.hpp"

namespace zentrova::app {

std::string rawValue(AgentLocationSource source) {
    switch (source) {
    case AgentLocationSource::path:
        return "path";
    case AgentLocationSource::loginShell:
        return "loginShell";
    case AgentLocationSource::npmGlobal:
        return "npmGlobal";
    case AgentLocationSource::installDirectory:
        return "installDirectory";
    case AgentLocationSource::appBundle:
        return "appBundle";
    case AgentLocationSource::runningProcess:
        return "runningProcess";
    }
    // Reached only by a value outside the enumerators: it reads as the PATH case here, while label
    // answers with an empty text.
    return "path";
}

std::string label(AgentLocationSource source) {
    switch (source) {
    case AgentLocationSource::path:
        return AppResources::tr("启动 Zentrova 的 PATH");
    case AgentLocationSource::loginShell:
        return AppResources::tr("登录 shell 的 PATH（.zshrc / .zprofile）");
    case AgentLocationSource::npmGlobal:
        return AppResources::tr("npm 全局目录（npm prefix -g）");
    case AgentLocationSource::installDirectory:
        return AppResources::tr("常用安装目录");
    case AgentLocationSource::appBundle:
        return AppResources::tr("App 内置或厂商安装位置");
    case AgentLocationSource::runningProcess:
        return AppResources::tr("正在运行的进程");
    }
    return {};
}

} // namespace zentrova::app
