// A stand-in for an agent's text interface, run by the live tests inside a real terminal (a tmux
// pane). It draws the screens of a scenario file, echoes what is typed into its input box, honours
// bracketed paste and journals every byte it receives, so a test can check exactly what reached it.
//
// Scenario files (one directive per line, "#" starts a comment line):
//   screen NAME ... end      the lines of a screen; "{draft}" is replaced by the input box's text
//                            (later draft lines are indented by two blanks), "{rule}" by a rule of
//                            60 box-drawing dashes; the caret sits behind the draft
//   start NAME               the first screen (default: the first one defined)
//   submit TEXT NAME         Return with exactly TEXT in the box shows NAME ("*" matches any text)
//   key HEX NAME             these raw bytes (hex, e.g. 03 or 1b5b41) show NAME
//   when NAME                the submit and key rules below apply only on screen NAME ("*": on all)
//   exit TEXT                Return with exactly TEXT in the box ends the program
//   exit-line TEXT           printed to the terminal when the program ends
//   after NAME MS NEXT       screen NAME turns into NEXT after MS milliseconds (a turn that ends)
//   collapse-pastes          a paste of over 800 characters or with 3 line feeds shows in the box as
//                            "[Pasted text #N +M lines]" (M the line feeds; "[Pasted text #N]"
//                            without any); Return submits the text it stands for
//   "{submitted}" in a screen line is replaced by the last submitted text (later lines indented by
//   two blanks), so a submitted message shows above the box.
//
// The scenario is ZENTROVA_FAKEAGENT_SCENARIO, else "<scenario dir>/<program name>.scenario". Every
// byte read is appended to ZENTROVA_FAKEAGENT_JOURNAL when set; each submitted text is appended, one
// line each, to ZENTROVA_FAKEAGENT_SUBMITS when set.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#ifndef ZV_FAKEAGENT_SCENARIO_DIR
#define ZV_FAKEAGENT_SCENARIO_DIR "."
#endif

namespace {

struct Rule {
    std::string match;
    std::string screen;
    /// The screen the rule applies on; empty for every screen.
    std::string from;
};

struct Scenario {
    std::map<std::string, std::vector<std::string>> screens;
    std::string start;
    std::vector<Rule> submits;
    std::vector<Rule> keys;
    std::vector<std::string> exits;
    std::vector<std::string> exitLines;
    struct After {
        int milliseconds = 0;
        std::string next;
    };
    std::map<std::string, After> afters;
    bool collapsePastes = false;
};

std::string unhex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::pair<std::string, std::string> splitLast(const std::string& rest) {
    auto space = rest.rfind(' ');
    if (space == std::string::npos)
        return {rest, ""};
    return {rest.substr(0, space), rest.substr(space + 1)};
}

std::optional<Scenario> load(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    Scenario scenario;
    std::string line;
    std::string current;
    std::string from;
    bool inScreen = false;
    while (std::getline(in, line)) {
        if (inScreen) {
            if (line == "end")
                inScreen = false;
            else
                scenario.screens[current].push_back(line);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        auto space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "screen") {
            current = rest;
            inScreen = true;
            scenario.screens[current];
            if (scenario.start.empty())
                scenario.start = current;
        } else if (word == "start") {
            scenario.start = rest;
        } else if (word == "submit") {
            auto [text, screen] = splitLast(rest);
            scenario.submits.push_back({text, screen, from});
        } else if (word == "key") {
            auto [hex, screen] = splitLast(rest);
            scenario.keys.push_back({unhex(hex), screen, from});
        } else if (word == "when") {
            from = rest == "*" ? "" : rest;
        } else if (word == "exit") {
            scenario.exits.push_back(rest);
        } else if (word == "exit-line") {
            scenario.exitLines.push_back(rest);
        } else if (word == "after") {
            std::istringstream fields(rest);
            std::string name;
            Scenario::After after;
            fields >> name >> after.milliseconds >> after.next;
            scenario.afters[name] = after;
        } else if (word == "collapse-pastes") {
            scenario.collapsePastes = true;
        }
    }
    return scenario;
}

/// The screen cells of one UTF-8 string: two for East Asian wide characters and emoji, none for
/// combining marks, one for the rest.
int cells(const std::string& text) {
    int total = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        char32_t c = lead;
        std::size_t length = 1;
        if (lead >= 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else if (lead >= 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xC0) {
            c = lead & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if ((c >= 0x0300 && c <= 0x036F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F))
            continue;
        bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
                    (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
        total += wide ? 2 : 1;
    }
    return total;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t previousScalar(const std::string& text, std::size_t at) {
    if (at == 0)
        return 0;
    --at;
    while (at > 0 && isContinuation(text[at]))
        --at;
    return at;
}

std::size_t nextScalar(const std::string& text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    ++at;
    while (at < text.size() && isContinuation(text[at]))
        ++at;
    return at;
}

class Agent {
public:
    explicit Agent(Scenario scenario)
        : scenario_(std::move(scenario))
        , screen_(scenario_.start) {
        if (const char* path = std::getenv("ZENTROVA_FAKEAGENT_JOURNAL"))
            journal_.open(path, std::ios::binary | std::ios::app);
        if (const char* path = std::getenv("ZENTROVA_FAKEAGENT_SUBMITS"))
            submits_.open(path, std::ios::binary | std::ios::app);
    }

    /// Reads and draws until an exit text is submitted or the terminal goes away.
    void run() {
        draw();
        char buffer[4096];
        while (!done_) {
            auto after = scenario_.afters.find(screen_);
            if (after != scenario_.afters.end()) {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                const int ready = ::poll(&input, 1, after->second.milliseconds);
                if (ready == 0) {
                    screen_ = after->second.next;
                    draw();
                    continue;
                }
            }
            ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            std::string chunk(buffer, static_cast<std::size_t>(count));
            if (journal_) {
                journal_ << chunk;
                journal_.flush();
            }
            feed(chunk);
            draw();
        }
    }

    /// Leaves bracketed paste off and prints the scenario's closing lines.
    void finish() {
        std::string out = "\x1b[?2004l\x1b[H\x1b[2J";
        for (const auto& line : scenario_.exitLines)
            out += line + "\r\n";
        write(out);
    }

private:
    void feed(const std::string& chunk) {
        pending_ += chunk;
        std::size_t i = 0;
        while (i < pending_.size() && !done_) {
            if (pasting_) {
                auto end = pending_.find("\x1b[201~", i);
                if (end == std::string::npos) {
                    // Keep a possibly split end marker for the next read.
                    std::size_t keep = std::min<std::size_t>(5, pending_.size() - i);
                    pasted_ += pending_.substr(i, pending_.size() - i - keep);
                    i = pending_.size() - keep;
                    break;
                }
                pasted_ += pending_.substr(i, end - i);
                insertPaste();
                pasting_ = false;
                i = end + 6;
                continue;
            }
            if (pending_.compare(i, 6, "\x1b[200~") == 0) {
                pasting_ = true;
                i += 6;
                continue;
            }
            std::size_t length = keyLength(i);
            std::string key = pending_.substr(i, length);
            i += length;
            handle(key);
        }
        pending_.erase(0, i);
    }

    std::size_t keyLength(std::size_t i) const {
        unsigned char c = static_cast<unsigned char>(pending_[i]);
        if (c == 0x1b && i + 1 < pending_.size() && pending_[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < pending_.size() && (pending_[j] < 0x40 || pending_[j] > 0x7e))
                ++j;
            return std::min(j + 1, pending_.size()) - i;
        }
        if (c >= 0xC0) {
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return std::min(length, pending_.size() - i);
        }
        return 1;
    }

    void handle(const std::string& key) {
        for (const auto& rule : scenario_.keys)
            if (rule.match == key && (rule.from.empty() || rule.from == screen_)) {
                screen_ = rule.screen;
                return;
            }
        unsigned char c = static_cast<unsigned char>(key[0]);
        if (key == "\r" || key == "\n") {
            submit();
        } else if (c == 0x7f || c == 0x08) {
            std::size_t from = previousScalar(draft_, caret_);
            draft_.erase(from, caret_ - from);
            caret_ = from;
        } else if (c == 0x15) {
            draft_.clear();
            caret_ = 0;
        } else if (c == 0x05) {
            caret_ = draft_.size();
        } else if (key == "\x1b[D") {
            caret_ = previousScalar(draft_, caret_);
        } else if (key == "\x1b[C") {
            caret_ = nextScalar(draft_, caret_);
        } else if (c >= 0x20 && c != 0x7f && key[0] != '\x1b') {
            insert(key);
        }
    }

    void insert(const std::string& text) {
        draft_.insert(caret_, text);
        caret_ += text.size();
    }

    void insertPaste() {
        std::string text = std::move(pasted_);
        pasted_.clear();
        const auto feeds = std::count(text.begin(), text.end(), '\n');
        if (!scenario_.collapsePastes || (feeds < 3 && cells(text) <= 800)) {
            insert(text);
            return;
        }
        std::string placeholder = "[Pasted text #" + std::to_string(++pasteNumber_);
        if (feeds > 0)
            placeholder += " +" + std::to_string(feeds) + (feeds == 1 ? " line" : " lines");
        placeholder += "]";
        collapsed_[placeholder] = text;
        insert(placeholder);
    }

    /// The draft with every placeholder replaced by the text it stands for.
    std::string expanded() const {
        std::string text = draft_;
        for (const auto& [placeholder, full] : collapsed_) {
            for (auto at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at + full.size()))
                text.replace(at, placeholder.size(), full);
        }
        return text;
    }

    void submit() {
        std::string text = expanded();
        collapsed_.clear();
        submitted_ = text;
        draft_.clear();
        caret_ = 0;
        if (submits_) {
            submits_ << text << '\n';
            submits_.flush();
        }
        for (const auto& exit : scenario_.exits)
            if (exit == text) {
                done_ = true;
                return;
            }
        for (const auto& rule : scenario_.submits)
            if ((rule.match == text || rule.match == "*") && (rule.from.empty() || rule.from == screen_)) {
                screen_ = rule.screen;
                return;
            }
    }

    void draw() {
        std::string out = "\x1b[H\x1b[2J";
        int row = 0;
        int caretRow = -1;
        int caretColumn = 0;
        const auto& lines = scenario_.screens[screen_];
        for (const auto& line : lines) {
            std::string text = line;
            auto at = text.find("{rule}");
            if (at != std::string::npos) {
                std::string rule;
                for (int k = 0; k < 60; ++k)
                    rule += "\u2500";
                text.replace(at, 6, rule);
            }
            at = text.find("{draft}");
            if (at != std::string::npos) {
                std::string prefix = text.substr(0, at);
                std::string suffix = text.substr(at + 7);
                std::vector<std::string> draftLines;
                std::stringstream split(draft_);
                std::string piece;
                while (std::getline(split, piece, '\n'))
                    draftLines.push_back(piece);
                if (draftLines.empty() || (!draft_.empty() && draft_.back() == '\n'))
                    draftLines.emplace_back();
                // The caret's line and its column within that line.
                std::size_t caretLine = 0;
                std::size_t lineStart = 0;
                for (std::size_t k = 0; k < caret_ && k < draft_.size(); ++k)
                    if (draft_[k] == '\n') {
                        ++caretLine;
                        lineStart = k + 1;
                    }
                for (std::size_t k = 0; k < draftLines.size(); ++k) {
                    std::string lead = k == 0 ? prefix : std::string("  ");
                    out += lead + draftLines[k];
                    if (k == caretLine) {
                        caretRow = row;
                        caretColumn = cells(lead) + cells(draft_.substr(lineStart, caret_ - lineStart));
                    }
                    if (k + 1 == draftLines.size())
                        out += suffix;
                    out += "\r\n";
                    ++row;
                }
                continue;
            }
            at = text.find("{submitted}");
            if (at != std::string::npos) {
                std::stringstream split(submitted_);
                std::string piece;
                bool first = true;
                while (std::getline(split, piece, '\n')) {
                    out += (first ? text.substr(0, at) : std::string("  ")) + piece + "\r\n";
                    first = false;
                    ++row;
                }
                continue;
            }
            out += text + "\r\n";
            ++row;
        }
        if (caretRow < 0) {
            caretRow = row;
            caretColumn = 0;
        }
        out += "\x1b[" + std::to_string(caretRow + 1) + ";" + std::to_string(caretColumn + 1) + "H";
        write(out);
    }

    static void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    Scenario scenario_;
    std::string screen_;
    std::string draft_;
    /// Byte offset of the caret in the draft, always at a scalar's start.
    std::size_t caret_ = 0;
    std::string pending_;
    bool pasting_ = false;
    std::string pasted_;
    int pasteNumber_ = 0;
    std::map<std::string, std::string> collapsed_;
    std::string submitted_;
    bool done_ = false;
    std::ofstream journal_;
    std::ofstream submits_;
};

std::string programName(const char* argv0) {
    std::string name = argv0 ? argv0 : "claude";
    auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

int main(int, char** argv) {
    std::string path;
    if (const char* given = std::getenv("ZENTROVA_FAKEAGENT_SCENARIO"))
        path = given;
    else
        path = std::string(ZV_FAKEAGENT_SCENARIO_DIR) + "/" + programName(argv[0]) + ".scenario";
    auto scenario = load(path);
    if (!scenario || scenario->screens.empty()) {
        std::cerr << "fakeagent: no scenario at " << path << "\n";
        return 2;
    }

    termios saved{};
    bool isTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (isTerminal) {
        termios raw = saved;
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (::write(STDOUT_FILENO, "\x1b[?2004h", 8) < 0)
        return 3;

    Agent agent(std::move(*scenario));
    agent.run();
    agent.finish();
    if (isTerminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}
