#include "platform/BulkJson.hpp"

#include "platform/Json.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace zentrova::platform::json {

namespace {

constexpr std::size_t bulkStringMinimum = 1024;
// A lifted string stands in the text as "\u0000" and its index: no lifted text is ever empty or
// starts with NUL, and text that already spells the marker is parsed whole.
constexpr std::string_view bulkMarker = "\\u0000";

bool bulkPlainByte(unsigned char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
}

// Puts the lifted strings back, each exactly once; false when one is missing or doubled (a lifted
// key, or an object that kept only one of two equal keys).
bool bulkRestore(Json& root, std::vector<std::string>& lifted) {
    std::vector<bool> used(lifted.size(), false);
    std::size_t restored = 0;
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_structured()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                if (value->is_object() && !it.key().empty() && it.key()[0] == '\0')
                    return false;
                pending.push_back(&*it);
            }
            continue;
        }
        if (!value->is_string())
            continue;
        auto& text = value->get_ref<std::string&>();
        if (text.empty() || text[0] != '\0')
            continue;
        std::size_t index = 0;
        if (text.size() < 2 || text.size() > 12)
            return false;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            index = index * 10 + static_cast<std::size_t>(text[i] - '0');
        }
        if (index >= lifted.size() || used[index])
            return false;
        used[index] = true;
        text = std::move(lifted[index]);
        ++restored;
    }
    return restored == lifted.size();
}

} // namespace

std::optional<Json> tryParseBulk(std::string_view text) {
    if (text.size() < bulkStringMinimum || text.find(bulkMarker) != std::string_view::npos)
        return tryParse(text);
    std::string skeleton;
    std::vector<std::string> lifted;
    std::size_t copied = 0; // text before this offset is in the skeleton or lifted
    std::size_t at = 0;
    const char* data = text.data();
    while (at < text.size()) {
        const void* quote = std::memchr(data + at, '"', text.size() - at);
        if (quote == nullptr)
            break;
        const std::size_t open = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
        std::size_t end = open + 1;
        while (end < text.size() && bulkPlainByte(static_cast<unsigned char>(data[end])))
            ++end;
        if (end < text.size() && data[end] == '"') {
            if (end - open - 1 >= bulkStringMinimum) {
                if (skeleton.empty())
                    skeleton.reserve(text.size() / 8 + 64);
                skeleton.append(data + copied, open - copied);
                skeleton += "\"";
                skeleton += bulkMarker;
                skeleton += std::to_string(lifted.size());
                skeleton += "\"";
                lifted.emplace_back(data + open + 1, end - open - 1);
                copied = end + 1;
            }
            at = end + 1;
            continue;
        }
        // Not a plain string: walk it to its closing quote, escapes included, and leave it in place.
        while (end < text.size() && data[end] != '"') {
            if (data[end] == '\\')
                ++end;
            ++end;
        }
        at = end + 1;
    }
    if (lifted.empty())
        return tryParse(text);
    skeleton.append(data + copied, text.size() - copied);
    auto value = tryParse(skeleton);
    if (!value || !bulkRestore(*value, lifted))
        return tryParse(text);
    return value;
}

} // namespace zentrova::platform::json
