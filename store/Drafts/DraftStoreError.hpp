#pragma once

#include <stdexcept>

namespace zentrova::store {

/// A draft was saved for a session that belongs to no conversation.
class DraftStoreError : public std::runtime_error {
public:
    enum class Code { conversationNotFound };
    explicit DraftStoreError(Code reason)
        : std::runtime_error("the session belongs to no conversation")
        , code(reason) {}
    Code code;
};

} // namespace zentrova::store
