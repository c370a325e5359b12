#include "watchkit/SessionStateInput.hpp"

#include "watchkit/WatchKitResources.hpp"

namespace zentrova::watch {

std::string ComputerReachabilities::label(ComputerReachability reachability) {
    switch (reachability) {
    case ComputerReachability::online:
        return trWatch("在线");
    case ComputerReachability::reconnecting:
        return trWatch("重新连接中");
    case ComputerReachability::offline:
        break;
    }
    return trWatch("离线");
}

} // namespace zentrova::watch
