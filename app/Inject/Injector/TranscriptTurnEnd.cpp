#include "app/Inject/Injector/TranscriptTurnEnd.hpp"

#include "app/Usage/ProjectNameResolver.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

#include <fstream>

namespace zentrova::app {

namespace {

std::optional<TranscriptTurnEnd::Verdict> decide(const platform::Json& record) {
    using Verdict = TranscriptTurnEnd::Verdict;
    auto type = record.find("type");
    if (type == record.end() || !type->is_string())
        return std::nullopt;
    auto flag = [&](const char* key) {
        auto it = record.find(key);
        return it != record.end() && it->is_boolean() && it->get<bool>();
    };
    if (flag("isSidechain"))
        return std::nullopt;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "system") {
        auto subtype = record.find("subtype");
        if (subtype != record.end() && subtype->is_string() && *subtype == "turn_duration")
            return Verdict::ended;
        return std::nullopt;
    }
    if (kind == "user") {
        std::optional<std::string> originKind;
        if (auto origin = record.find("origin"); origin != record.end() && origin->is_object())
            if (auto k = origin->find("kind"); k != origin->end() && k->is_string())
                originKind = k->get<std::string>();
        if (originKind == "task-notification")
            return std::nullopt;
        if (!flag("isMeta"))
            return Verdict::running;
        return originKind == "peer" ? std::optional(Verdict::running) : std::nullopt;
    }
    if (kind == "assistant") {
        auto message = record.find("message");
        if (message == record.end() || !message->is_object())
            return std::nullopt;
        if (auto content = message->find("content"); content != message->end() && content->is_array())
            for (const auto& element : *content)
                if (element.is_object())
                    if (auto t = element.find("type");
                        t != element.end() && t->is_string() && *t == "tool_use")
                        return Verdict::running;
        auto stop = message->find("stop_reason");
        if (stop == message->end() || !stop->is_string())
            return Verdict::running;
        const std::string& reason = stop->get_ref<const std::string&>();
        if (reason == "end_turn" || reason == "stop_sequence" || reason == "max_tokens")
            return Verdict::ended;
        return Verdict::running;
    }
    return std::nullopt;
}

} // namespace

std::optional<TranscriptTurnEnd::Verdict> TranscriptTurnEnd::verdict(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        platform::Json record = platform::Json::parse(*it, nullptr, false);
        if (record.is_discarded() || !record.is_object())
            continue;
        if (auto answer = decide(record))
            return answer;
    }
    return std::nullopt;
}

std::optional<TranscriptTurnEnd::Verdict>
TranscriptTurnEnd::read(const std::filesystem::path& projectsDirectory, std::string_view cwd,
                        std::string_view sessionId) {
    try {
        std::filesystem::path file =
            projectsDirectory / ProjectNameResolver::encode(cwd) / (std::string(sessionId) + ".jsonl");
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        if (size < 0)
            return std::nullopt;
        auto tail = static_cast<std::streamoff>(tailBytes);
        in.seekg(size > tail ? size - tail : 0, std::ios::beg);
        if (!in)
            return std::nullopt;
        std::string bytes(static_cast<std::size_t>(size > tail ? tail : size), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (bytes.empty())
            return std::nullopt;
        std::string text = platform::text::lossyUTF8(bytes);
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // The first line of a cut tail may begin in the middle of a record.
        if (size > tail && !lines.empty())
            lines.erase(lines.begin());
        return verdict(lines);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zentrova::app
