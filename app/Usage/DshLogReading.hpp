#pragma once
// How the dsh usage adapter reads dsh's session logs: one run of the log reading script over the given
// session roots, giving the script's standard output.

#include "platform/runtime/Async.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

class DshLogReading {
public:
    virtual ~DshLogReading() = default;
    /// The script's JSON document for the answers since `sinceMilliseconds` (milliseconds since 1970).
    /// Throws CCUsageError (notBundled without a runtime).
    virtual platform::Async<std::string> read(std::vector<std::string> roots,
                                              double sinceMilliseconds) const = 0;
};

} // namespace zentrova::app
