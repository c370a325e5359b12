#pragma once
// The relay's list of the account's machines, read leniently: a record that does not decode is
// dropped, and the count of dropped records goes to the client's logger in one line.

#include "kit/Models/Machine.hpp"
#include "kit/Wire/PeltoAPILogger.hpp"

#include <string_view>
#include <vector>

namespace zentrova::kit {

struct MachineList {
    /// The records that decoded, in the relay's order.
    std::vector<Machine> machines;

    /// Throws JsonError for a body that is not JSON, PeltoAPIError decoding("machines is not an
    /// array") for JSON whose top level is not an array.
    static MachineList decode(std::string_view body, const PeltoAPILogger& logger);

    friend bool operator==(const MachineList&, const MachineList&) = default;
};

} // namespace zentrova::kit
