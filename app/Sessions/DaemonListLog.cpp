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

bool DaemonListLog::noteState(std::string_view source, std::optional<std::string_view> text) {
    const std::lock_guard guard(lock_);
    auto found = states_.find(source);
    if (!text) {
        if (found != states_.end())
            states_.erase(found);
        return false;
    }
    if (found != states_.end() && found->second == *text)
        return false;
    states_.insert_or_assign(std::string(source), std::string(*text));
    log_.error(*text);
    return true;
}

} // namespace zentrova::app
