#pragma once
// The failure of a git call: the computer's own message, a project that is no git repository, a reply
// that cannot be read, or chosen files none of which may be sent.

#include "domain/Localization/ZVLanguage.hpp"
#include "platform/Error.hpp"

#include <string>

namespace zentrova::kit {

class GitOpsError : public Error {
public:
    enum class Code { server, notRepository, malformed, unsafePaths };

    static GitOpsError server(std::string message);
    static GitOpsError notRepository();
    static GitOpsError malformed();
    /// Paths were chosen but none may be sent: without them the call would reach the whole project.
    static GitOpsError unsafePaths();

    /// The text shown to the user: the computer's message as sent, or the localised text of the code.
    std::string description(domain::ZVLanguage language = domain::ZVLanguage::resolved()) const;

    Code code;
    /// The computer's message; empty unless `code` is `server`.
    std::string message;

    friend bool operator==(const GitOpsError& a, const GitOpsError& b) {
        return a.code == b.code && (a.code != Code::server || a.message == b.message);
    }

private:
    GitOpsError(Code code, std::string message);
};

} // namespace zentrova::kit
