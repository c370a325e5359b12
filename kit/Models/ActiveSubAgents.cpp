#include "kit/Models/ActiveSubAgents.hpp"

#include "kit/Models/AgentStateDecoding.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zentrova::kit {

namespace {

bool looksLikePath(const std::string& word) {
    if (platform::text::startsWith(word, "/") || platform::text::startsWith(word, "~"))
        return true;
    if (word.find('/') != std::string::npos || word.find('\\') != std::string::npos)
        return true;
    // A drive letter: "C:" or "C:\..." (the backslash case is already caught above).
    auto characters = platform::text::characters(word);
    return characters.size() >= 2 && characters[1] == ":" &&
           platform::text::isAlphabetic(platform::text::firstCodePoint(characters[0]));
}

std::int64_t countOf(const platform::Json& value) {
    if (!value.is_number())
        return 0;
    if (auto integral = platform::json::wholeNumber(value))
        return *integral;
    double d = value.get<double>();
    if (!std::isfinite(d))
        return 0;
    // Beyond the 64-bit range the count saturates rather than failing the record.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(d));
}

} // namespace

ActiveSubAgents::ActiveSubAgents(std::int64_t count_, const std::optional<std::vector<std::string>>& labels_)
    : count(std::max<std::int64_t>(count_, 0)) {
    auto cleaned = sanitize(labels_);
    if (!cleaned.empty())
        labels = std::move(cleaned);
}

std::optional<std::string> ActiveSubAgents::sanitize(const std::string& label) {
    std::string collapsed = platform::text::collapse(label, platform::text::isLabelSpace);
    if (collapsed.empty())
        return std::nullopt;
    std::string kept;
    for (const auto& word : platform::text::split(collapsed, [](char32_t c) { return c == U' '; })) {
        if (looksLikePath(word))
            continue;
        if (!kept.empty())
            kept += ' ';
        kept += word;
    }
    kept = platform::text::trim(kept, platform::text::isLabelSpace);
    if (platform::text::characterCount(kept) > maxLabelLength)
        kept = platform::text::trim(platform::text::prefixCharacters(kept, maxLabelLength),
                                    platform::text::isLabelSpace);
    if (kept.empty())
        return std::nullopt;
    return kept;
}

std::vector<std::string> ActiveSubAgents::sanitize(const std::optional<std::vector<std::string>>& labels_) {
    std::vector<std::string> out;
    if (!labels_)
        return out;
    for (const auto& label : *labels_) {
        if (out.size() == maxLabelCount)
            break;
        auto cleaned = sanitize(label);
        if (!cleaned || std::find(out.begin(), out.end(), *cleaned) != out.end())
            continue;
        out.push_back(std::move(*cleaned));
    }
    return out;
}

ActiveSubAgents ActiveSubAgents::decode(const platform::Json& json) {
    if (!json.is_object())
        return ActiveSubAgents();
    std::int64_t count = 0;
    if (const auto* value = AgentStateDecoding::member(json, "count"))
        count = countOf(*value);
    std::vector<std::string> strings;
    if (const auto* value = AgentStateDecoding::member(json, "labels"); value != nullptr && value->is_array())
        for (const auto& element : *value)
            if (element.is_string())
                strings.push_back(element.get<std::string>());
    return ActiveSubAgents(count, strings);
}

platform::Json ActiveSubAgents::encode() const {
    platform::Json out = platform::Json::object();
    out["count"] = count;
    AgentStateDecoding::put(out, "labels", labels);
    return out;
}

} // namespace zentrova::kit
