#pragma once
// What the computer reports of a commit it made for the phone.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct GitCommitResult {
    std::optional<std::string> hash;
    std::optional<std::string> message;
    std::int64_t committedCount = 0;

    /// The first 7 characters of a non-empty hash.
    std::optional<std::string> shortHash() const;

    friend bool operator==(const GitCommitResult&, const GitCommitResult&) = default;
};

} // namespace zentrova::kit
