#pragma once
// The one error of account reads: why an account transcript cannot be shown, with the hint that the
// sessions window shows for it.

#include "platform/Error.hpp"

#include <string>
#include <string_view>

namespace zentrova::app {

class AccountTranscriptIssue : public Error {
public:
    enum class Code { notSignedIn, unavailable, newerVersion, removed, offline };

    explicit AccountTranscriptIssue(Code c);

    /// The catalogue key of the hint (the Chinese text).
    static std::string_view hintKey(Code code);
    /// The hint, localised for the current language.
    std::string hint() const;

    Code code;

    friend bool operator==(const AccountTranscriptIssue& a, const AccountTranscriptIssue& b) {
        return a.code == b.code;
    }
};

} // namespace zentrova::app
