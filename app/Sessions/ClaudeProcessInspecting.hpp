#pragma once
// What the session registry needs to know of processes to trust an entry: each pid's executable and
// start time.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::app {

class ClaudeProcessInspecting {
public:
    struct Info {
        /// The executable path (the first argument when the executable cannot be read).
        std::string comm;
        /// The start time in the form ps prints for "lstart" in the C locale and UTC.
        std::string start;
        friend bool operator==(const Info&, const Info&) = default;
    };
    virtual ~ClaudeProcessInspecting() = default;
    /// Facts of the live processes among `pids`; pids of 0 or less and gone processes are absent.
    virtual std::map<std::int32_t, Info> infos(const std::vector<std::int32_t>& pids) const = 0;
};

} // namespace zentrova::app
