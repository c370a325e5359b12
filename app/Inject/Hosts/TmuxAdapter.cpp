/*
 * Turns a request for a device into tmux commands aimed at one pane. A contents request ends in a
 * capture, while a typing request first settles its pane through typingPane and then plays the
 * payload's steps in order. Both paths try the pane remembered for the device before listing the
 * sockets, and store what a listing finds. The pane map is the shared state; its mutex is held for
 * a single map access at a time, so no thread waits on it while tmux runs.
 */
#include "app/Inject/Hosts/TmuxAdapter.hpp"

#include "app/Inject/Hosts/TmuxPayload.hpp"

#include <exception>

namespace zentrova::app {

namespace {

// Splits at the separator and drops empty pieces, so "a\nb\n" gives two lines and the final
// newline adds no third.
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
        // The whole tty is compared, so "/dev/pts/1" does not match a line for "/dev/pts/10". A
        // pane without a tty leaves one piece and fails the count.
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
            // A dead server can leave its socket behind, so one failed listing must not hide panes
            // on the other servers.
            continue;
        }
        if (auto id = paneId(listing, device))
            return Pane{socket, *id};
    }
    return std::nullopt;
}

std::string TmuxAdapter::literalArgument(std::string text) {
    // "ls;" becomes "ls\;". A semicolon earlier in the text is left as it is.
    if (!text.empty() && text.back() == ';')
        text.insert(text.size() - 1, "\\");
    return text;
}

std::optional<TmuxAdapter::Pane> TmuxAdapter::remembered(const std::string& device) const {
    std::lock_guard lock(mutex_);
    auto it = panes_.find(device);
    if (it == panes_.end())
        return std::nullopt;
    // Hands out a copy, so the caller's pane stays valid if another thread forgets or replaces the
    // entry.
    return it->second;
}

void TmuxAdapter::remember(const std::string& device, const Pane& pane) const {
    std::lock_guard lock(mutex_);
    panes_.insert_or_assign(device, pane);
}

void TmuxAdapter::forget(const std::string& device) const {
    std::lock_guard lock(mutex_);
    panes_.erase(device);
}

std::optional<std::string> TmuxAdapter::screen(const Pane& pane, const std::string& device) const {
    // The argument ";" separates two tmux commands in one run: the first prints the pane's tty as
    // line one, the second prints the screen below it.
    std::string output = tmux_->run(
        pane.socket,
        {"display-message", "-p", "-t", pane.id, "#{pane_tty}", ";", "capture-pane", "-p", "-t", pane.id},
        std::nullopt);
    std::size_t newline = output.find('\n');
    // The first line must equal the device in full. A mismatch means the pane id now belongs to
    // another terminal, and its screen must not be returned as this one's.
    if (newline == std::string::npos || output.compare(0, newline, device) != 0)
        return std::nullopt;
    return output.substr(newline + 1);
}

TerminalHostAnswer TmuxAdapter::contents(const std::string& device) const {
    if (auto known = remembered(device)) {
        try {
            if (auto text = screen(*known, device))
                return TerminalHostAnswer::screen(std::move(*text));
        } catch (const std::exception&) {
            // The remembered pane is gone or answers wrongly: forgotten below and looked up afresh.
        }
        // Reached both when tmux failed and when the tty differed; without it the stale pane would
        // be tried again on the next request.
        forget(device);
    }
    auto found = pane(device);
    if (!found)
        return TerminalHostAnswer::tabNotFound();
    // Outside a try block: here a tmux failure goes to the caller as an exception, while a pane
    // whose tty changed since the listing answers as not found.
    auto text = screen(*found, device);
    if (!text)
        return TerminalHostAnswer::tabNotFound();
    remember(device, *found);
    return TerminalHostAnswer::screen(std::move(*text));
}

std::optional<TmuxAdapter::Pane> TmuxAdapter::typingPane(const std::string& device) const {
    if (auto known = remembered(device)) {
        try {
            // Typing cannot be undone, so the tty is checked in a run of its own before any key is
            // sent, unlike a capture, whose result can still be thrown away.
            std::string tty = tmux_->run(
                known->socket, {"display-message", "-p", "-t", known->id, "#{pane_tty}"}, std::nullopt);
            // tmux ends the printed tty with a newline, which would make the comparison below
            // fail.
            while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r'))
                tty.pop_back();
            if (tty == device)
                return known;
        } catch (const std::exception&) {
            // The remembered pane is gone or answers wrongly: forgotten below and looked up afresh.
        }
        forget(device);
    }
    auto found = pane(device);
    if (found)
        remember(device, *found);
    return found;
}

TerminalHostAnswer TmuxAdapter::run(const TerminalHostRequest& request) const {
    const std::string& device = request.device;
    switch (request.mode) {
    case TerminalHostMode::contents:
        return contents(device);
    case TerminalHostMode::bounds:
        return TerminalHostAnswer::badMode();
    case TerminalHostMode::send:
    case TerminalHostMode::keys:
        break;
    }
    auto found = typingPane(device);
    if (!found)
        return TerminalHostAnswer::tabNotFound();
    // All steps are worked out before the first is sent, so a text that cannot be converted types
    // nothing at all. The flag is true for send and false for keys.
    auto steps = TmuxPayload::steps(request.text, request.mode == TerminalHostMode::send);
    if (!steps)
        return TerminalHostAnswer::badKeys();
    try {
        for (const TmuxStep& step : *steps) {
            switch (step.kind) {
            case TmuxStep::Kind::literal:
                // With -l the text "Enter" is typed as five letters instead of pressing the key,
                // and "--" keeps a text that starts with "-" from being read as an option.
                tmux_->run(found->socket,
                           {"send-keys", "-t", found->id, "-l", "--", literalArgument(step.text)},
                           std::nullopt);
                break;
            case TmuxStep::Kind::key:
                // Without -l, tmux looks the text up as a key name.
                tmux_->run(found->socket, {"send-keys", "-t", found->id, step.text}, std::nullopt);
                break;
            // The text travels on standard input, so it needs no argument escaping. In the paste,
            // -p adds bracketed-paste marks if the program asked for them, -r keeps line feeds
            // from becoming carriage returns, and -d deletes the buffer afterwards.
            case TmuxStep::Kind::paste:
                // One run: the buffer is loaded from standard input, then pasted.
                tmux_->run(found->socket,
                           {"load-buffer", "-b", bufferName, "-", ";", "paste-buffer", "-p", "-r", "-d", "-b",
                            bufferName, "-t", found->id},
                           step.text);
                break;
            }
        }
    } catch (const std::exception&) {
        // Each step is a separate run, so steps before the failing one have already been typed.
        // The pane is dropped to force a fresh lookup next time, and the error is passed on so the
        // request is not taken as sent.
        forget(device);
        throw;
    }
    return TerminalHostAnswer::sent();
}

} // namespace zentrova::app
