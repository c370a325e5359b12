#include "app/SessionsWindow/SessionWindowMessage.hpp"

namespace zentrova::app {

std::string SessionWindowMessage::scrollKey() const {
    if (sourceID)
        return "row:" + *sourceID;
    return "index:" + std::to_string(id);
}

} // namespace zentrova::app
