/*
 * Reads the id through one generic visitor, so each payload kind needs a string member `id`.
 */
#include "kit/Messages/ChatItem.hpp"

namespace zentrova::kit {

const std::string& ChatItem::id() const {
    return std::visit([](const auto& item) -> const std::string& { return item.id; }, payload_);
}

} // namespace zentrova::kit
