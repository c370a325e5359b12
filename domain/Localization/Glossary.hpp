#pragma once
// The system's vocabulary: one Simplified Chinese word for each domain term and each conversation
// status, passed through the installed glossary resolver, so every surface names a thing alike.

#include "domain/ConversationStatus.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct Glossary {
    static std::string conversation();
    static std::string turn();
    static std::string message();
    static std::string toolStep();
    static std::string subAgent();
    static std::string approvalRequest();
    static std::string approve();
    static std::string deny();
    static std::string question();
    static std::string machine();
    static std::string device();
    static std::string agent();
    static std::string version();
    static std::string project();
    static std::string attachment();
    static std::string file();
    static std::string schedule();
    static std::string reminder();
    static std::string notification();
    static std::string usage();
    static std::string cost();
    static std::string pairing();
    static std::string login();
    static std::string terminalMirror();

    static std::string status(ConversationStatus status);

    /// The 31 built-in words, unresolved: the 24 terms in the order above, then the seven status
    /// words in status order.
    static const std::vector<std::string>& keys();
    /// The built-in word of a status, unresolved.
    static std::string_view statusWord(ConversationStatus status);
};

} // namespace zentrova::domain
