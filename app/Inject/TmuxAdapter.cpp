#include "app/Inject/TmuxAdapter.hpp"

#include "app/Inject/TmuxPayload.hpp"

#include <exception>

namespace zentrova::app {

namespace {

std::vector<std::string> pieces(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(separator, start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool isPaneId(const std::string& id) {
    if (id.size() < 2 || id[0] != '%')
        return false;
    for (std::size_t i = 1; i < id.size(); ++i)
        if (id[i] < '0' || id[i] > '9')
            return false;
    return true;
}

} // namespace

std::optional<std::string> TmuxAdapter::paneId(const std::string& listing, const std::string& device) {
    for (const std::string& line : pieces(listing, '\n')) {
        auto parts = pieces(line, '\t');
        if (parts.size() == 2 && parts[0] == device && isPaneId(parts[1]))
            return parts[1];
    }
    return std::nullopt;
}

std::optional<TmuxAdapter::Pane> TmuxAdapter::pane(const std::string& device) const {
    for (const std::string& socket : tmux_->sockets()) {
        std::string listing;
        try {
            listing = tmux_->run(socket, {"list-panes", "-a", "-F", "#{pane_tty}\t#{pane_id}"}, std::nullopt);
        } catch (const std::exception&) {
            continue;
        }
        if (auto id = paneId(listing, device))
            return Pane{socket, *id};
    }
    return std::nullopt;
}

std::string TmuxAdapter::run(const std::vector<std::string>& command) const {
    if (command.size() < 2)
        return TerminalHostReply::badMode;
    const std::string& mode = command[1];
    auto found = pane(command[0]);
    if (!found)
        return TerminalHostReply::tabNotFound;
    if (mode == "contents")
        return tmux_->run(found->socket, {"capture-pane", "-p", "-t", found->id}, std::nullopt);
    if (mode != "send" && mode != "keys")
        return TerminalHostReply::badMode;
    std::string text = command.size() > 2 ? command[2] : std::string();
    auto steps = TmuxPayload::steps(text, mode == "send");
    if (!steps)
        return TerminalHostReply::badKeys;
    for (const TmuxStep& step : *steps) {
        switch (step.kind) {
        case TmuxStep::Kind::literal:
            tmux_->run(found->socket, {"send-keys", "-t", found->id, "-l", "--", step.text}, std::nullopt);
            break;
        case TmuxStep::Kind::key:
            tmux_->run(found->socket, {"send-keys", "-t", found->id, step.text}, std::nullopt);
            break;
        case TmuxStep::Kind::paste:
            tmux_->run(found->socket, {"load-buffer", "-b", bufferName, "-"}, step.text);
            tmux_->run(found->socket, {"paste-buffer", "-p", "-r", "-d", "-b", bufferName, "-t", found->id},
                       std::nullopt);
            break;
        }
    }
    return TerminalHostReply::sent;
}

} // namespace zentrova::app
