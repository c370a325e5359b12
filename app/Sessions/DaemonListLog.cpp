#include "app/Sessions/DaemonListLog.hpp"

namespace zentrova::app {

DaemonListLog::DaemonListLog()
    : log_(platform::logSubsystem, "daemon-list") {}

DaemonListLog& DaemonListLog::shared() {
    static DaemonListLog instance;
    return instance;
}

bool DaemonListLog::note(std::string_view text, Time now) {
    const std::lock_guard guard(lock_);
    if (last_ && last_->first == text && now - last_->second < repeatAfter) {
        return false;
    }
    last_ = std::pair{std::string(text), now};
    log_.error(text);
    return true;
}

} // namespace zentrova::app
