/*
 * Cuts a commit hash to its short form, treating an empty hash like a missing one.
 */
#include "kit/Git/GitCommitResult.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

std::optional<std::string> GitCommitResult::shortHash() const {
    if (!hash || hash->empty())
        return std::nullopt;
    return platform::text::prefixCharacters(*hash, 7);
}

} // namespace zentrova::kit
