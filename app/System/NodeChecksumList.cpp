#include "app/System/NodeChecksumList.hpp"

#include <vector>

namespace zentrova::app {

namespace {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-' || c == '_' || c == '+';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

std::optional<NodeChecksumList::Entry> NodeChecksumList::packageName(std::string_view shasums,
                                                                     std::string_view suffix) {
    std::size_t start = 0;
    while (start < shasums.size()) {
        auto nl = shasums.find('\n', start);
        auto line = shasums.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? shasums.size() : nl + 1;
        std::vector<std::string_view> fields;
        std::size_t pos = 0;
        while (pos < line.size()) {
            auto space = line.find(' ', pos);
            auto field = line.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
            if (!field.empty())
                fields.push_back(field);
            if (space == std::string::npos)
                break;
            pos = space + 1;
        }
        if (fields.size() != 2)
            continue;
        const auto& name = fields[1];
        // The name becomes a file in the private folder and a part of the download address, so it
        // must be one plain file name: anything else could point either one somewhere else.
        if (!isPlainFileName(name))
            continue;
        if (name.rfind("node-v", 0) == 0 && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return Entry{std::string(fields[0]), std::string(name)};
    }
    return std::nullopt;
}

} // namespace zentrova::app
