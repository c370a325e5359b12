#include "app/System/NetworkPathObserver.hpp"

#include <utility>

namespace zentrova::app {

bool NWPathObserver::usable(std::string_view links, std::string_view routes) {
    return platform::NetlinkRouteWatcher::usable(links, routes);
}

NWPathObserver::~NWPathObserver() {
    stop();
}

void NWPathObserver::start(Handler onChange) {
    watcher_.start(std::move(onChange));
}

void NWPathObserver::stop() {
    watcher_.stop();
}

} // namespace zentrova::app
