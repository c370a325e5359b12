#pragma once
// Why a commit to the local message cache stored nothing.

#include <stdexcept>

namespace zentrova::kit {

class DetailCacheCommitError : public std::runtime_error {
public:
    enum class Code {
        /// No account database is open.
        storeUnavailable,
        /// The session belongs to no stored conversation.
        conversationUnknown
    };
    explicit DetailCacheCommitError(Code reason)
        : std::runtime_error(reason == Code::storeUnavailable
                                 ? "no account database is open"
                                 : "the session belongs to no stored conversation")
        , code(reason) {}
    Code code;
};

} // namespace zentrova::kit
