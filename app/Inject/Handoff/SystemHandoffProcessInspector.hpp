#pragma once
// The processes on a terminal, from the process table the application's probes share (no ps is
// started). `HandoffProcessInspecting` is what the handoff asks; tests give their own.

#include "app/Inject/Handoff/HandoffTabProcess.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace zentrova::platform {
class ProcessListing;
struct ProcessEntry;
} // namespace zentrova::platform

namespace zentrova::app {

class HandoffProcessInspecting {
public:
    virtual ~HandoffProcessInspecting() = default;
    /// The processes on the terminal with the short name "pts/N" (or "ttysN"); empty for any other name.
    virtual std::vector<HandoffTabProcess> processes(std::string_view tty) const = 0;
};

class SystemHandoffProcessInspector final : public HandoffProcessInspecting {
public:
    /// Reads `listing` (the application's shared reading of the table); without one the constructor
    /// throws `std::invalid_argument`.
    explicit SystemHandoffProcessInspector(std::shared_ptr<const platform::ProcessListing> listing);

    std::vector<HandoffTabProcess> processes(std::string_view tty) const override;
    /// The processes of `entries` on `tty`, in pid order; those without a command line are left out.
    static std::vector<HandoffTabProcess> processes(const std::vector<platform::ProcessEntry>& entries,
                                                    std::string_view tty);

private:
    std::shared_ptr<const platform::ProcessListing> listing_;
};

} // namespace zentrova::app
