#include "app/Inject/Hosts/TmuxPayload.hpp"

#include <array>
#include <utility>

namespace zentrova::app {

namespace {

constexpr std::string_view pasteStart = "\x1b[200~";
constexpr std::string_view pasteEnd = "\x1b[201~";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> sequences{{
    {"\x1b[3~", "DC"},
    {"\x1b[A", "Up"},
    {"\x1b[B", "Down"},
    {"\x1b[C", "Right"},
    {"\x1b[D", "Left"},
}};

/// The tmux key of a control byte, "" for one that has none.
std::string_view controlKey(unsigned char c) {
    switch (c) {
    case 3:
        return "C-c";
    case 5:
        return "C-e";
    case 9:
        return "Tab";
    case 10:
    case 13:
        return "Enter";
    case 11:
        return "C-k";
    case 21:
        return "C-u";
    case 127:
        return "BSpace";
    default:
        return "";
    }
}

} // namespace

std::optional<std::vector<TmuxStep>> TmuxPayload::steps(std::string_view text, bool appendReturn) {
    std::vector<TmuxStep> steps;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) {
            steps.push_back(TmuxStep::literal(pending));
            pending.clear();
        }
    };
    // Every byte that decides a rule is ASCII, so walking bytes walks the scalars: the bytes of a
    // multi-byte character all go to the pending literal.
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view rest = text.substr(i);
        if (rest.starts_with(pasteStart)) {
            flush();
            std::size_t end = text.find(pasteEnd, i + pasteStart.size());
            if (end == std::string_view::npos)
                return std::nullopt;
            std::size_t from = i + pasteStart.size();
            steps.push_back(TmuxStep::paste(std::string(text.substr(from, end - from))));
            i = end + pasteEnd.size();
            continue;
        }
        bool matched = false;
        for (const auto& [sequence, key] : sequences)
            if (rest.starts_with(sequence)) {
                flush();
                steps.push_back(TmuxStep::key(std::string(key)));
                i += sequence.size();
                matched = true;
                break;
            }
        if (matched)
            continue;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 27) {
            if (i + 1 < text.size() && text[i + 1] == '[')
                return std::nullopt;
            flush();
            steps.push_back(TmuxStep::key("Escape"));
        } else if (std::string_view key = controlKey(c); !key.empty()) {
            flush();
            steps.push_back(TmuxStep::key(std::string(key)));
        } else if (c < 32) {
            return std::nullopt;
        } else {
            pending.push_back(static_cast<char>(c));
        }
        ++i;
    }
    flush();
    if (appendReturn)
        steps.push_back(TmuxStep::key("Enter"));
    return steps;
}

} // namespace zentrova::app
