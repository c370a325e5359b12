#pragma once
// How a computer answered a request to write a file: written, with the file's new hash, or refused
// because the file changed (or appeared, or vanished) since the phone read it.

#include <string>
#include <variant>

namespace zentrova::kit {

struct FileWriteOutcome {
    struct Written {
        std::string hash;
        friend bool operator==(const Written&, const Written&) = default;
    };
    struct Conflict {
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };

    std::variant<Written, Conflict> value;

    friend bool operator==(const FileWriteOutcome&, const FileWriteOutcome&) = default;
};

} // namespace zentrova::kit
