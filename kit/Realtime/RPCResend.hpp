#pragma once
// Whether a remote call may be sent again after its connection was lost: calls of read-only methods
// always may; any other call only when a fresh "_submissionId" could be written into its parameters,
// so that the answering daemon recognises a repeat. Also the error a lost connection fails a call with.

#include "platform/Error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace zentrova::kit {

struct RPCIdempotency {
    static constexpr std::string_view submissionIDKey = "_submissionId";

    enum class MethodClass { readOnly, mutating };

    struct Prepared {
        std::string paramsJSON;
        bool resendable = false;
        friend bool operator==(const Prepared&, const Prepared&) = default;
    };

    /// The 43 method names (matched exactly, before the session or machine id is put in front).
    static const std::unordered_set<std::string>& readOnlyMethods();
    static MethodClass classify(std::string_view method);
    /// The text with "_submissionId": id inserted as the first member of the leading object; nothing
    /// when the text (after white space) does not start with "{". The JSON is not parsed.
    static std::optional<std::string> attachSubmissionID(std::string_view submissionID,
                                                         std::string_view paramsJSON);
    static Prepared prepare(std::string_view method, std::string_view paramsJSON,
                            std::string_view submissionID);
};

/// A call's connection was lost or replaced under it; it may be sent again when resendable.
class RPCInterrupted : public Error {
public:
    explicit RPCInterrupted(std::string why)
        : Error("remote call interrupted: " + why)
        , reason(std::move(why)) {}
    std::string reason;
};

} // namespace zentrova::kit
