#pragma once
// A report of the usage tool that is not in the shape the report builder reads; `what()` names the
// report and member ("daily.totalCost").

#include "platform/Error.hpp"

#include <string>

namespace zentrova::app {

class UsageReportError : public Error {
public:
    explicit UsageReportError(std::string invalidReport)
        : Error(invalidReport)
        , detail_(std::move(invalidReport)) {}
    const std::string& invalidReport() const { return detail_; }
    friend bool operator==(const UsageReportError& a, const UsageReportError& b) {
        return a.detail_ == b.detail_;
    }

private:
    std::string detail_;
};

} // namespace zentrova::app
