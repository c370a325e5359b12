/*
 * Supplies the translated warning shown when a file that can run is saved.
 */
#include "kit/FileSafety/ReceivedFileQuarantine.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

std::string ReceivedFileQuarantine::warning() {
    return KitResources::tr("这是可执行文件或脚本，打开时可能运行代码，请确认来源后再打开。");
}

} // namespace zentrova::kit
