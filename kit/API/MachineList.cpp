/*
 * Parses the body, then converts its elements one by one, so that one bad record costs only
 * itself.
 */
#include "kit/API/MachineList.hpp"

#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

MachineList MachineList::decode(std::string_view body, const PeltoAPILogger& logger) {
    auto parsed = platform::json::parse(body);
    if (!parsed.is_array())
        throw PeltoAPIError::decoding("machines is not an array");
    MachineList list;
    std::size_t skipped = 0;
    for (const auto& element : parsed) {
        try {
            // The conversion finishes before push_back runs, so a record that throws leaves no
            // partial entry behind.
            list.machines.push_back(element.get<Machine>());
        } catch (const std::exception&) {
            ++skipped;
        }
    }
    if (skipped > 0)
        logger.log("PeltoAPI skipped " + std::to_string(skipped) + " machine record(s)");
    return list;
}

} // namespace zentrova::kit
