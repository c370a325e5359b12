#pragma once
// An agent's offer to show the phone something of the computer: a relative path (file or folder) or a
// local web server's port. A proposal is read from the "preview" object of a session event.

#include "platform/JsonValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zentrova::kit {

struct PreviewProposal {
    struct Path {
        /// Relative, with no ".." component.
        std::string path;
        /// One path component that goes with it: never empty, ".", ".." or with a separator.
        std::optional<std::string> entry;
        bool isDirectory = false;
        friend bool operator==(const Path&, const Path&) = default;
    };
    struct Port {
        /// 1 to 65535.
        std::int64_t port = 0;
        friend bool operator==(const Port&, const Port&) = default;
    };
    using Kind = std::variant<Path, Port>;

    std::string id;
    Kind kind;
    /// Never empty after `parse`: a port defaults to "localhost:<port>", a path to its last component.
    std::string title;

    /// The proposal of an event's "preview" object, carrying `id`; nothing when the preview is missing
    /// or invalid in any way (wrong version, kind, port range, an absolute or climbing path, a bad entry).
    static std::optional<PreviewProposal> parse(std::string id, const platform::JsonValue::Object& event);

    friend bool operator==(const PreviewProposal&, const PreviewProposal&) = default;
};

} // namespace zentrova::kit
