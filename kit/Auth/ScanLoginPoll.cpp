#include "kit/Auth/ScanLoginPoll.hpp"

#include <ostream>

namespace zentrova::kit {

bool operator==(const ScanLoginPoll& a, const ScanLoginPoll& b) {
    if (a.state_ != b.state_)
        return false;
    if (a.state_ == ScanLoginPoll::State::requested)
        return true;
    return a.token_ == b.token_ && a.secret_ == b.secret_;
}

std::string ScanLoginPoll::description() const {
    return state_ == State::requested ? "requested" : "authorized(token: <redacted>, secret: <redacted>)";
}

std::ostream& operator<<(std::ostream& out, const ScanLoginPoll& poll) {
    return out << poll.description();
}

} // namespace zentrova::kit
