/*
 * Reads and writes request headers with names compared regardless of case, and words the error for
 * a failed control request.
 */
#include "app/Daemon/DaemonControlTransport.hpp"

#include <algorithm>
#include <cctype>

namespace zentrova::app {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from b as a has. The
    // casts matter since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<std::string> DaemonControlRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value;
    return std::nullopt;
}

// Overwrites the first match in place and keeps its spelling: setting "content-type" over
// "Content-Type" changes only the value. Without a match the pair is appended.
void DaemonControlRequest::setHeader(const std::string& name, const std::string& value) {
    for (auto& [key, existing] : headers)
        if (sameName(key, name)) {
            existing = value;
            return;
        }
    headers.emplace_back(name, value);
}

DaemonControlTransportError::DaemonControlTransportError(int c, const std::string& detail)
    : Error("daemon control request failed (" + std::to_string(c) + "): " + detail)
    , code(c) {}

} // namespace zentrova::app
