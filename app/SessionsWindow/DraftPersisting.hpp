#pragma once
// Where the sessions window keeps the composer draft of a session's conversation.

#include <string>

namespace zentrova::app {

class DraftPersisting {
public:
    virtual ~DraftPersisting() = default;
    /// The draft text, empty when there is none.
    virtual std::string load(const std::string& sessionID) = 0;
    /// True when it reached the database, false when it is held until one is open.
    virtual bool save(const std::string& text, const std::string& sessionID) = 0;
};

} // namespace zentrova::app
