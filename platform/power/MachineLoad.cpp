/*
 * Answers four independent questions from the kernel, keeping no state between calls. The two
 * directory scans read small text files through `firstLine` and `number`, and a file that cannot
 * be read drops out of the decision. A directory that cannot be opened is an empty range, so its
 * question is answered false.
 */
#include "platform/power/MachineLoad.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace zentrova::platform {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// Parses the leading integer and ignores what follows it: "45000" gives 45000, a line that starts
// with a word gives nothing.
std::optional<long long> number(const std::filesystem::path& file) {
    auto line = firstLine(file);
    if (!line || line->empty())
        return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(line->c_str(), &end, 10);
    if (end == line->c_str())
        return std::nullopt;
    return value;
}

} // namespace

double MachineLoad::loadAverage() {
    double loads[3] = {0, 0, 0};
    // The call returns how many samples it filled in, or -1, so one is enough here.
    return ::getloadavg(loads, 3) >= 1 ? loads[0] : 0.0;
}

int MachineLoad::coreCount() {
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count < 1 ? 1 : static_cast<int>(count);
}

bool MachineLoad::onBattery(const std::filesystem::path& powerSupplies) {
    std::error_code error;
    bool mainsOnline = false, discharging = false;
    for (const auto& supply : std::filesystem::directory_iterator(powerSupplies, error)) {
        auto type = firstLine(supply.path() / "type").value_or("");
        if (type == "Mains" || type == "USB") {
            if (number(supply.path() / "online").value_or(0) == 1)
                mainsOnline = true;
        } else if (type == "Battery") {
            if (firstLine(supply.path() / "status").value_or("") == "Discharging")
                discharging = true;
        }
    }
    // Decided after the whole scan, as supplies come in no fixed order: one online adapter
    // outweighs a discharging battery.
    return discharging && !mainsOnline;
}

bool MachineLoad::thermalSerious(const std::filesystem::path& thermal) {
    std::error_code error;
    for (const auto& zone : std::filesystem::directory_iterator(thermal, error)) {
        if (zone.path().filename().string().rfind("thermal_zone", 0) != 0)
            continue;
        auto temperature = number(zone.path() / "temp");
        if (!temperature)
            continue;
        // Trip points are read from 0 upwards until the first missing type file, 32 at most.
        for (int i = 0; i < 32; ++i) {
            auto type = firstLine(zone.path() / ("trip_point_" + std::to_string(i) + "_type"));
            if (!type)
                break;
            if (*type != "passive" && *type != "hot" && *type != "critical")
                continue;
            auto trip = number(zone.path() / ("trip_point_" + std::to_string(i) + "_temp"));
            // Equality counts: 95000 against a trip of 95000 is true, while a trip of 0 or less is
            // ignored.
            if (trip && *trip > 0 && *temperature >= *trip)
                return true;
        }
    }
    return false;
}

} // namespace zentrova::platform
