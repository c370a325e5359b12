#pragma once
// Why a run of the usage report tool (or of the script runtime) gave no report.

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace zentrova::app {

class CCUsageError : public Error {
public:
    enum class Code {
        /// The child could not be started; `detail` holds the system's description.
        launchFailed,
        /// The child exited with a status other than 0 (`status`).
        failed,
        /// No program to run.
        notBundled,
        /// The time limit passed and the child was stopped.
        timedOut,
        /// Exit status 0 with no output, output that could not be read, or output past the limit.
        emptyOutput,
    };
    explicit CCUsageError(Code code, std::string detail = {}, std::int32_t status = 0)
        : Error(describe(code, detail, status))
        , code_(code)
        , detail_(std::move(detail))
        , status_(status) {}
    static CCUsageError exitStatus(std::int32_t status) { return CCUsageError(Code::failed, {}, status); }

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    std::int32_t status() const { return status_; }

    friend bool operator==(const CCUsageError& a, const CCUsageError& b) {
        return a.code_ == b.code_ && a.detail_ == b.detail_ && a.status_ == b.status_;
    }

private:
    static std::string describe(Code code, const std::string& detail, std::int32_t status) {
        switch (code) {
        case Code::launchFailed:
            return "usage tool could not be started: " + detail;
        case Code::failed:
            return "usage tool exited with status " + std::to_string(status);
        case Code::notBundled:
            return "usage tool is not bundled";
        case Code::timedOut:
            return "usage tool timed out";
        case Code::emptyOutput:
            return "usage tool gave no output";
        }
        return "usage tool error";
    }
    Code code_;
    std::string detail_;
    std::int32_t status_;
};

} // namespace zentrova::app
