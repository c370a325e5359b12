#pragma once
// One row of the sessions window's transcript: a prompt, agent output, a delivered file or a notice.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct SessionWindowMessage {
    enum class Kind { user, agent, deliveredFile, notice };

    /// Position-based, unique within one transcript.
    std::int64_t id = 0;
    Kind kind = Kind::agent;
    std::string text;
    /// The relay message's local id, for rows of an account transcript.
    std::optional<std::string> accountLocalID;
    /// The stored message the row was made from.
    std::optional<std::string> sourceID;

    /// "row:" + the source id when there is one, else "index:" + the id.
    std::string scrollKey() const;
    friend bool operator==(const SessionWindowMessage&, const SessionWindowMessage&) = default;
};

} // namespace zentrova::app
